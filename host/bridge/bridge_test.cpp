/*
 * Exercises the Bridge against a FakePlatform with three services (fs, app, opener), sending calls
 * through the HTTP endpoint and the native message channel and checking each answer's status,
 * headers and body. The fixture builds the grant set, adds two windows and then constructs the
 * Bridge. send() dispatches one request and pumps the fake main thread, so answers that task
 * commands post to the loop are seen. Handlers record the calls they receive in Seen, which is
 * locked because task handlers run on pool threads. Commands with a first step can park their
 * Respond in held, so a test can answer from its own thread after the watch has ended.
 */
#include "host/bridge/bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "host/core/args.h"
#include "host/platform/fake/fake_platform.h"
#include "host/util/percent.h"

namespace kzv::bridge {
namespace {

using platform::HttpRequest;
using platform::HttpResponse;

// Copies the body byte for byte, so raw byte answers, embedded zero bytes included, compare
// against string literals.
std::string body_text(const HttpResponse& r) { return std::string(r.body.begin(), r.body.end()); }

// Yields nullopt for an absent header, which lets the table expect no Kzv-Response on failures and
// preflights.
std::optional<std::string> header(const HttpResponse& r, std::string_view name) {
  if (const std::string* v = find_header(r.headers, name)) return *v;
  return std::nullopt;
}

// What the test services saw.
struct Seen {
  // Guards both containers: task handlers call add() from pool threads while the test thread reads
  // them. The version handler also takes this lock itself to record its thread id.
  std::mutex mutex;
  std::vector<Call> calls;
  std::set<std::thread::id> task_threads;
  void add(const Call& c) {
    std::lock_guard lock(mutex);
    calls.push_back(c);
  }
  // Needs at least one recorded call, because back() on an empty vector is undefined. Tests call
  // it only after a send that reached a recording handler.
  Call last() {
    std::lock_guard lock(mutex);
    return calls.back();
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
};

class BridgeTest : public ::testing::Test {
 protected:
  // The grants must be filled before the Bridge is built, because the Bridge keeps a reference to
  // ctx. Both windows must also exist first, since a label with no window is refused with the web
  // view failure.
  BridgeTest() {
    ctx.grants = config::build_grant_set();
    fake.add_window("main");
    fake.add_window("other");
    bridge = std::make_unique<Bridge>(ctx, fake, services());
  }

  // Registration order fs, app, opener matters twice. The page scripts are fs then opener, because
  // app's empty script is skipped. The exit order is fs then app, because opener has no exit
  // function.
  std::vector<Service> services() {
    Service fs{"fs", {}, "/* fs page script */", [this] { exits.push_back("fs"); }};
    // Inline: answers what it was called with.
    fs.commands["exists"] = {Dispatch::Inline, [this](const Call& c) -> Result<Reply> {
                               seen.add(c);
                               return Reply(ordered_json(true));
                             }};
    // Answers Bytes rather than JSON, which the endpoint sends as application/octet-stream and the
    // fallback channel as a JSON array of numbers.
    fs.commands["read_file"] = {Dispatch::Task, [this](const Call& c) -> Result<Reply> {
                                  seen.add(c);
                                  return Reply(Bytes{0, 1, 2, 255});
                                }};
    // A missing path argument makes arg() fail, and its error becomes the call's error answer
    // unchanged.
    fs.commands["mkdir"] = {Dispatch::Inline, [](const Call& c) -> Result<Reply> {
                              auto path = arg<std::string>(c, "path");
                              if (!path) return std::move(path).take_error();
                              return reply_null();
                            }};
    // The thrown std::runtime_error is caught by run_handler, and its what() text "disk on fire"
    // becomes the error answer.
    fs.commands["remove"] = {Dispatch::Inline, [](const Call&) -> Result<Reply> {
                               throw std::runtime_error("disk on fire");
                             }};
    // A thrown int matches no std::exception handler, so the catch-all answers with the generic
    // text "command write_file failed".
    fs.commands["write_file"] = {Dispatch::Task, [](const Call&) -> Result<Reply> {
                                   throw 42;  // not even an exception type
                                 }};
    // Empty page script, so page_scripts adds nothing for this service.
    Service app{"app", {}, "", [this] { exits.push_back("app"); }};
    app.commands["version"] = {Dispatch::Task, [this](const Call& c) -> Result<Reply> {
                                 seen.add(c);
                                 {
                                   std::lock_guard lock(seen.mutex);
                                   seen.task_threads.insert(std::this_thread::get_id());
                                 }
                                 return Reply(ordered_json("1.0.0"));
                               }};
    // A handler's err result travels to the page as an error answer, not as a failure status.
    app.commands["name"] = {Dispatch::Task, [](const Call&) -> Result<Reply> {
                              return err("no name today");
                            }};
    // A task with a first step: it takes calls whose `fast` is true and answers them from a
    // thread of its own; the others run on the task pool.
    app.commands["identifier"] = {
        Dispatch::Task,
        [](const Call&) -> Result<Reply> { return Reply(ordered_json("from the pool")); },
        [this](const std::shared_ptr<const Call>& c, Respond& respond) {
          // Returning false hands the call to the task pool, where the run handler answers "from
          // the pool".
          if (!fake.is_main_thread()) return false;
          // Calls without fast set are likewise left to the pool.
          if (!std::get<json>(c->payload).value("fast", false)) return false;
          if (std::get<json>(c->payload).value("fail", false)) {
            // The detached thread keeps its own copy of respond, so the answer can come after the
            // first step has returned.
            std::thread([respond] { respond(err("started and failed")); }).detach();
          } else {
            std::thread([respond] { respond(Reply(ordered_json("started"))); }).detach();
          }
          return true;
        }};
    // Tasks whose first step hands the call to a thread that answers after `delay_us`, or, with
    // `held`, once the test lets it: the main thread waits 50 ms for the first one's answer,
    // 200 us for the second one's.
    auto handed = [this](const std::shared_ptr<const Call>& c, Respond& respond) {
      // std::get throws unless the payload is JSON. Every request sent to these commands carries a
      // JSON content type.
      const json& args = std::get<json>(c->payload);
      // The call is parked without an answer; the test later invokes the stored respond from
      // another thread, after the main thread's wait has ended.
      if (args.value("held", false)) {
        std::lock_guard lock(held_mutex);
        held.push_back(respond);
        return true;
      }
      // In the race test the delay is (i*37)%400 microseconds, so answers land on both sides of
      // the 200 us watch.
      const auto delay = std::chrono::microseconds(args.value("delay_us", 0));
      const std::string text = args.value("text", "");
      std::thread([respond, delay, text] {
        std::this_thread::sleep_for(delay);
        respond(Reply(ordered_json(text)));
      }).detach();
      return true;
    };
    auto from_pool = [](const Call&) -> Result<Reply> { return Reply(ordered_json("pool")); };
    // A watch of 50 ms is far longer than an immediate answer needs, so a "text" call is answered
    // before serve_endpoint returns.
    app.commands["bundle_type"] = {Dispatch::Task, from_pool, handed, std::chrono::milliseconds(50)};
    // A watch of 200 us places many delayed answers right at its end, where the hand-over and the
    // end of the wait race.
    app.commands["host_version"] = {Dispatch::Task, from_pool, handed, std::chrono::microseconds(200)};
    // Two commands as pages send them in a chain, each awaiting the one before: the main thread
    // stays awake 1.5 ms after each answer.
    app.commands["register_listener"] = {Dispatch::Task, from_pool, handed,
                                         std::chrono::milliseconds(50),
                                         std::chrono::microseconds(1500)};
    // No first step and no watch, so the call always runs on the pool. Its answer still keeps the
    // main thread awake for 1.5 ms.
    app.commands["remove_listener"] = {Dispatch::Task, from_pool, nullptr, {},
                                       std::chrono::microseconds(1500)};
    // No exit function, so exit() passes over this service.
    Service opener{"opener", {}, "/* opener page script */", {}};
    opener.commands["open_url"] = {Dispatch::Inline, [this](const Call& c) -> Result<Reply> {
                                     seen.add(c);
                                     return reply_null();
                                   }};
    return {std::move(fs), std::move(app), std::move(opener)};
  }

  // Builds a POST carrying what the endpoint checks: callback and error ids, the bridge's current
  // invoke key and the asset origin as Origin. The command is written percent-encoded as in a URL
  // path, so "plugin%3Afs%7Cexists" is "plugin:fs|exists".
  HttpRequest request(const std::string& command, const std::string& body = "{}") {
    HttpRequest r;
    r.method = "POST";
    r.uri = fake.bridge_origin() + "/" + command;
    r.headers = {{"Content-Type", "application/json"},
                 {"Kzv-Callback", "11"},
                 {"Kzv-Error", "22"},
                 {"Kzv-Invoke-Key", bridge->invoke_key()},
                 {"Origin", fake.asset_origin()}};
    r.body.assign(body.begin(), body.end());
    r.webview_label = "main";
    return r;
  }

  // Sends a request, pumps the main thread and returns every answer it got.
  std::vector<HttpResponse> send(HttpRequest r) {
    // Shared ownership keeps the vector alive for any respond that runs after send has returned.
    auto answers = std::make_shared<std::vector<HttpResponse>>();
    bridge->serve_endpoint(std::move(r), [answers](HttpResponse a) { answers->push_back(a); });
    // Waits up to 200 ms for the first answer. The following pump runs anything else already
    // posted, so a second answer would break the callers' size checks.
    fake.pump_until([&] { return !answers->empty(); }, std::chrono::milliseconds(200));
    fake.pump();
    return *answers;
  }

  // Declared before bridge, so ctx and fake are destroyed after it, and the Bridge destructor
  // shuts its task pool down while the platform still exists.
  config::AppContext ctx;
  platform::FakePlatform fake;
  std::mutex held_mutex;
  // Respond functions of parked calls. Guarded by held_mutex because the first step stores into it
  // on the main thread while tests call from spawned threads.
  std::vector<Respond> held;
  // Also outlives bridge, so pool threads still running handlers that write here finish before it
  // is destroyed.
  Seen seen;
  std::vector<std::string> exits;
  std::unique_ptr<Bridge> bridge;
};

// Removes every header whose name matches exactly; the comparison here is case-sensitive.
void erase_header(HttpRequest& r, std::string_view name) {
  std::erase_if(r.headers, [&](const Header& h) { return h.name == name; });
}
// Erases any existing header of that name first, so the request never carries two of them.
void set_header(HttpRequest& r, std::string_view name, std::string value) {
  erase_header(r, name);
  r.headers.push_back({std::string(name), std::move(value)});
}

TEST_F(BridgeTest, EndpointEdgeCases) {
  struct Case {
    std::string what;
    // The command part of the path is percent-encoded, so it can carry the colon and the bar.
    std::string command;  // as it stands in the URL path
    std::function<void(HttpRequest&)> change;
    int status;
    std::optional<std::string> response;  // Kzv-Response
    std::string content_type;
    std::string body;
  };
  // Three rows need care. A command without the plugin prefix skips the grant check and fails
  // lookup, so its refusal names only the command. A granted service the bridge lacks, such as
  // menu, also ends in "not found". The channel fetch command skips the grant check, then finds no
  // service.
  const Case cases[] = {
      {"granted inline command", "plugin%3Afs%7Cexists", nullptr, 200, "ok", "application/json",
       "true"},
      {"raw bytes answer", "plugin%3Afs%7Cread_file", nullptr, 200, "ok",
       "application/octet-stream", std::string("\x00\x01\x02\xff", 4)},
      {"missing Origin", "plugin%3Afs%7Cexists", [](HttpRequest& r) { erase_header(r, "Origin"); },
       500, std::nullopt, "text/plain", "missing Origin header"},
      {"a real command the grants lack", "plugin%3Afs%7Ccopy_file", nullptr, 200, "error",
       "application/json", "\"Command plugin:fs|copy_file not allowed by ACL\""},
      {"unknown service", "plugin%3Anosuch%7Cthing", nullptr, 200, "error", "application/json",
       "\"Command plugin:nosuch|thing not allowed by ACL\""},
      {"no command part", "plugin%3Afs", nullptr, 200, "error", "application/json",
       "\"Command plugin:fs not allowed by ACL\""},
      {"own command", "version", nullptr, 200, "error", "application/json",
       "\"Command version not found\""},
      {"granted, no such service here", "plugin%3Amenu%7Cnew", nullptr, 200, "error",
       "application/json", "\"Command new not found\""},
      {"channel fetch passes the grant check", "plugin%3Achannel%7Cfetch", nullptr, 200, "error",
       "application/json", "\"Command fetch not found\""},
      {"remote origin", "plugin%3Aapp%7Cversion",
       [](HttpRequest& r) { set_header(r, "Origin", "https://example.com"); }, 200, "error",
       "application/json", "\"Command plugin:app|version not allowed by ACL\""},
      {"lookalike remote origin", "plugin%3Aapp%7Cversion",
       [](HttpRequest& r) { set_header(r, "Origin", "kelvaro://localhost.example.com"); }, 200,
       "error", "application/json", "\"Command plugin:app|version not allowed by ACL\""},
      {"another window", "plugin%3Aapp%7Cversion",
       [](HttpRequest& r) { r.webview_label = "other"; }, 200, "error", "application/json",
       "\"Command plugin:app|version not allowed by ACL\""},
      {"web view gone", "plugin%3Aapp%7Cversion",
       [](HttpRequest& r) { r.webview_label = "gone"; }, 500, std::nullopt, "text/plain",
       "failed to acquire webview reference"},
      {"task command", "plugin%3Aapp%7Cversion", nullptr, 200, "ok", "application/json",
       "\"1.0.0\""},
      {"task command error", "plugin%3Aapp%7Cname", nullptr, 200, "error", "application/json",
       "\"no name today\""},
      {"argument error", "plugin%3Afs%7Cmkdir", nullptr, 200, "error", "application/json",
       "\"invalid args `path` for command `mkdir`: missing field `path`\""},
      {"inline handler throws", "plugin%3Afs%7Cremove", nullptr, 200, "error",
       "application/json", "\"disk on fire\""},
      {"task handler throws", "plugin%3Afs%7Cwrite_file", nullptr, 200, "error",
       "application/json", "\"command write_file failed\""},
      {"not JSON", "plugin%3Afs%7Cexists", [](HttpRequest& r) { r.body = {'{', 'x'}; }, 500,
       std::nullopt, "text/plain",
       "parse error at line 1, column 2: syntax error while parsing object key - invalid "
       "literal; last read: '{x'; expected string literal"},
      {"GET", "plugin%3Afs%7Cexists", [](HttpRequest& r) { r.method = "GET"; }, 405,
       std::nullopt, "text/plain", "only POST and OPTIONS are allowed"},
      {"preflight", "plugin%3Afs%7Cexists",
       [](HttpRequest& r) {
         // Headers and body are cleared, yet the preflight is still answered, because it is
         // handled before any key or origin check.
         r.method = "OPTIONS";
         r.headers.clear();
         r.body.clear();
       },
       200, std::nullopt, "", ""},
  };
  // Each row starts from a fresh request, and SCOPED_TRACE names the failing row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = request(c.command);
    if (c.change) c.change(r);
    auto answers = send(std::move(r));
    // Exactly one answer, for successes, refusals and failures alike.
    ASSERT_EQ(answers.size(), 1u);
    const auto& a = answers[0];
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(header(a, "Kzv-Response"), c.response);
    EXPECT_EQ(header(a, "Content-Type").value_or(""), c.content_type);
    EXPECT_EQ(body_text(a), c.body);
    // Every answer carries what the page's cross-origin fetch needs to read it.
    EXPECT_EQ(header(a, "Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(header(a, "Access-Control-Expose-Headers"), "Kzv-Response");
    // Only the preflight answer carries Allow-Headers "*".
    EXPECT_EQ(header(a, "Access-Control-Allow-Headers"),
              c.what == "preflight" ? std::optional<std::string>("*") : std::nullopt);
  }
}

// Walks every granted command name, so no grant accepts a remote origin. The zero count at the end
// shows that no handler ran for any of them.
TEST_F(BridgeTest, ARemoteOriginIsRefusedWhateverTheCommand) {
  for (const auto& [name, entries] : ctx.grants.allowed) {
    // percent_encode_component writes the colon and bar in path form, as pages send them.
    auto r = request(percent_encode_component(name));
    set_header(r, "Origin", "http://kelvaro.example.com");
    auto answers = send(std::move(r));
    ASSERT_EQ(answers.size(), 1u) << name;
    EXPECT_EQ(body_text(answers[0]), "\"Command " + name + " not allowed by ACL\"");
  }
  EXPECT_EQ(seen.count(), 0u);
}

// The lowercase lookup of a header sent as "X-Extra" expects header names to match regardless of
// case.
TEST_F(BridgeTest, TheCommandSeesItsCallDecodedWithItsScopes) {
  auto r = request("plugin%3Afs%7Cexists", "{\"path\":\"$APPDATA/kelvaro.db\"}");
  r.headers.push_back({"X-Extra", "kept"});
  ASSERT_EQ(send(std::move(r)).size(), 1u);
  Call c = seen.last();
  EXPECT_EQ(c.command, "plugin:fs|exists");
  EXPECT_EQ(c.service, "fs");
  EXPECT_EQ(c.name, "exists");
  EXPECT_EQ(std::get<json>(c.payload), json({{"path", "$APPDATA/kelvaro.db"}}));
  EXPECT_EQ(c.window_label, "main");
  EXPECT_EQ(c.webview_label, "main");
  ASSERT_NE(find_header(c.headers, "x-extra"), nullptr);
  ASSERT_EQ(c.command_scopes.size(), 1u);
  EXPECT_EQ(c.command_scopes[0].allow.size(), 6u);
  EXPECT_TRUE(c.global_scope.allow.empty());

  // open_url has no scoped grant entry, so it gets only the opener service's global scope.
  ASSERT_EQ(send(request("plugin%3Aopener%7Copen_url")).size(), 1u);
  c = seen.last();
  EXPECT_TRUE(c.command_scopes.empty());
  ASSERT_EQ(c.global_scope.allow.size(), 4u);
  EXPECT_EQ(c.global_scope.allow[0].url, "mailto:*");
}

// Without a Content-Type the body reaches the handler as raw Bytes. An empty body under the JSON
// type becomes an empty object.
TEST_F(BridgeTest, BodiesByContentType) {
  auto raw = request("plugin%3Afs%7Cexists", "not json at all");
  erase_header(raw, "Content-Type");
  ASSERT_EQ(send(std::move(raw)).size(), 1u);
  const auto bytes = std::get<Bytes>(seen.last().payload);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "not json at all");

  ASSERT_EQ(send(request("plugin%3Afs%7Cexists", "")).size(), 1u);
  EXPECT_EQ(std::get<json>(seen.last().payload), json::object());
}

// The keys tried differ in content, are empty, or carry one extra character. The last one passes
// the shared prefix but fails on length. Each gets no answer and exactly one stderr line.
TEST_F(BridgeTest, AWrongInvokeKeyGetsNoAnswerAndOneLineOnStderr) {
  for (std::string key : {std::string("wrong"), std::string(), bridge->invoke_key() + "x"}) {
    auto r = request("plugin%3Aapp%7Cversion");
    set_header(r, "Kzv-Invoke-Key", key);
    ::testing::internal::CaptureStderr();
    auto answers = send(std::move(r));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(answers.empty()) << key;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("invoke key"), std::string::npos);
  }
  EXPECT_EQ(seen.count(), 0u);
}

TEST_F(BridgeTest, TheInvokeKeyIsFreshZ85) {
  // Z85 writes 4 bytes as 5 characters, so the 16 key bytes give 20 characters.
  const std::string key = bridge->invoke_key();
  EXPECT_EQ(key.size(), 20u);
  platform::FakePlatform other_fake;
  // A second Bridge must draw a different key, showing that the key is made per bridge.
  Bridge other(ctx, other_fake, {});
  EXPECT_NE(other.invoke_key(), key);
}

// All 200 calls are dispatched before any pump. The map key joins the callback index and the
// status, so a doubled answer shows as a count of 2.
TEST_F(BridgeTest, TaskCommandsAnswerOnTheMainThreadExactlyOnce) {
  constexpr int kCalls = 200;
  std::map<std::string, int> answered;
  std::atomic<int> off_main{0};
  for (int i = 0; i < kCalls; ++i) {
    auto r = request("plugin%3Aapp%7Cversion");
    set_header(r, "Kzv-Callback", std::to_string(i));
    bridge->serve_endpoint(std::move(r), [&, i](HttpResponse a) {
      if (!fake.is_main_thread()) ++off_main;
      ++answered[std::to_string(i) + ":" + header(a, "Kzv-Response").value_or("")];
    });
  }
  // Nothing is answered before the main thread runs the posted answers.
  EXPECT_TRUE(answered.empty());
  // Task answers reach the page only when the main loop runs the posted deliveries.
  ASSERT_TRUE(fake.pump_until([&] { return answered.size() == kCalls; }));
  fake.pump();
  EXPECT_EQ(off_main.load(), 0);
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(answered[std::to_string(i) + ":ok"], 1) << i;
  std::lock_guard lock(seen.mutex);
  // The test thread never runs a task, and more than one pool thread ran one.
  EXPECT_EQ(seen.task_threads.count(std::this_thread::get_id()), 0u);
  EXPECT_GT(seen.task_threads.size(), 1u);  // the pool runs tasks side by side
}

// Covers a first step that takes the call and answers ok, one that takes it and answers with an
// error, and one that declines so the pool answers.
TEST_F(BridgeTest, ATasksFirstStepAnswersOnTheMainThreadOrLeavesTheCallToThePool) {
  struct Case {
    const char* body;
    const char* status;
    const char* answer;
  } cases[] = {
      {R"({"fast":true})", "ok", "\"started\""},
      {R"({"fast":true,"fail":true})", "error", "\"started and failed\""},
      {R"({"fast":false})", "ok", "\"from the pool\""},
  };
  for (const Case& c : cases) {
    std::vector<HttpResponse> answers;
    std::atomic<int> off_main{0};
    bridge->serve_endpoint(request("plugin%3Aapp%7Cidentifier", c.body), [&](HttpResponse a) {
      if (!fake.is_main_thread()) ++off_main;
      answers.push_back(std::move(a));
    });
    // Nothing is answered before the loop runs, whichever path the call took.
    EXPECT_TRUE(answers.empty()) << c.body;
    ASSERT_TRUE(fake.pump_until([&] { return !answers.empty(); })) << c.body;
    fake.pump();
    ASSERT_EQ(answers.size(), 1u) << c.body;
    EXPECT_EQ(off_main.load(), 0) << c.body;
    EXPECT_EQ(header(answers[0], "Kzv-Response"), c.status) << c.body;
    EXPECT_EQ(body_text(answers[0]), c.answer) << c.body;
  }
}

TEST_F(BridgeTest, AStartedCallsAnswerWithinItsWatchIsDeliveredAtOnceALaterOneThroughTheLoop) {
  // Within the watch: answered before the dispatch returns, on the main thread, with nothing
  // left for the loop.
  std::vector<HttpResponse> answers;
  bridge->serve_endpoint(request("plugin%3Aapp%7Cbundle_type", R"({"text":"soon"})"),
                         [&](HttpResponse a) { answers.push_back(std::move(a)); });
  // Within the 50 ms watch the main thread waits inside serve_endpoint and delivers itself. A pump
  // count of zero shows nothing was posted to the loop.
  ASSERT_EQ(answers.size(), 1u) << "the main thread did not wait for the answer";
  EXPECT_EQ(body_text(answers[0]), "\"soon\"");
  EXPECT_EQ(fake.pump(), 0u);

  // After the watch: the main thread has gone back to its loop, and the answer reaches it there.
  answers.clear();
  bridge->serve_endpoint(request("plugin%3Aapp%7Cbundle_type", R"({"held":true})"),
                         [&](HttpResponse a) { answers.push_back(std::move(a)); });
  // The held call is never answered within the watch, so the main thread gives up its wait and
  // serve_endpoint returns empty-handed.
  EXPECT_TRUE(answers.empty());
  std::thread([this] {
    std::lock_guard lock(held_mutex);
    held.at(0)(Reply(ordered_json("late")));
  }).join();
  // The joined thread answered after the wait ended, so its answer was posted, not delivered off
  // the main thread.
  EXPECT_TRUE(answers.empty()) << "answered off the main thread";
  ASSERT_TRUE(fake.pump_until([&] { return !answers.empty(); }));
  fake.pump();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(body_text(answers[0]), "\"late\"");

  // Answers that come about when the watch ends: each once, to its own call, on the main thread.
  constexpr int kCalls = 300;
  // Delays trace as 5 gives 185 us, inside the watch, and 6 gives 222 us, past it. Every answer
  // must still arrive once, carrying its own text.
  std::map<std::string, int> answered;
  std::atomic<int> off_main{0};
  for (int i = 0; i < kCalls; ++i) {
    const std::string id = std::to_string(i);
    auto r = request("plugin%3Aapp%7Chost_version",
                     json{{"delay_us", (i * 37) % 400}, {"text", id}}.dump());
    set_header(r, "Kzv-Callback", id);
    bridge->serve_endpoint(std::move(r), [&, id](HttpResponse a) {
      if (!fake.is_main_thread()) ++off_main;
      ++answered[id + ":" + body_text(a)];
    });
  }
  ASSERT_TRUE(fake.pump_until([&] { return answered.size() == kCalls; }));
  // The sleep and extra pump give any doubled answer, posted late, a chance to show up in the
  // counts.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  fake.pump();
  EXPECT_EQ(off_main.load(), 0);
  ASSERT_EQ(answered.size(), size_t{kCalls});
  for (int i = 0; i < kCalls; ++i) {
    const std::string id = std::to_string(i);
    EXPECT_EQ(answered[id + ":\"" + id + "\""], 1) << i;
  }
}

TEST_F(BridgeTest, AChainedCommandKeepsTheMainThreadAwakeOnceItsAnswerIsGiven) {
  struct Case {
    const char* name;
    const char* command;
    const char* body;
    // How many stay_awake calls the case must add: one for each chained command's answer, none
    // otherwise.
    size_t awake;  // stay_awake calls it adds
    bool held = false;   // answered by the test after the watch
    bool fails = false;  // that answer is an error
  } cases[] = {
      {"answered within the watch", "plugin%3Aapp%7Cregister_listener", R"({"text":"soon"})", 1},
      {"answered through the loop", "plugin%3Aapp%7Cregister_listener", R"({"held":true})", 1, true},
      {"answered from the task pool", "plugin%3Aapp%7Cremove_listener", "{}", 1},
      {"failing", "plugin%3Aapp%7Cregister_listener", R"({"held":true})", 1, true, true},
      {"not chained", "plugin%3Aapp%7Cbundle_type", R"({"text":"soon"})", 0},
      {"inline", "plugin%3Afs%7Cexists", "{}", 0},
  };
  for (const Case& c : cases) {
    const size_t before = fake.awake_calls().size();
    std::vector<HttpResponse> answers;
    size_t awake_at_answer = 0;
    bridge->serve_endpoint(request(c.command, c.body), [&](HttpResponse a) {
      // Taken inside respond, so equality with the count before the call proves stay_awake came
      // after the answer was delivered.
      awake_at_answer = fake.awake_calls().size();
      answers.push_back(std::move(a));
    });
    // Answered from another thread once the watch has passed, so the answer goes through the loop.
    if (c.held) {
      std::thread([this, fails = c.fails] {
        std::lock_guard lock(held_mutex);
        held.back()(fails ? Result<Reply>(err("held and failed")) : Reply(ordered_json("late")));
      }).join();
    }
    ASSERT_TRUE(fake.pump_until([&] { return !answers.empty(); })) << c.name;
    fake.pump();
    ASSERT_EQ(answers.size(), 1u) << c.name;
    const auto calls = fake.awake_calls();
    ASSERT_EQ(calls.size(), before + c.awake) << c.name;
    if (c.awake == 0) continue;
    // After the answer, never before it, and on the main thread.
    EXPECT_EQ(awake_at_answer, before) << c.name;
    // The duration is the command's next-call watch of 1500 us.
    EXPECT_EQ(calls.back().first, std::chrono::microseconds(1500)) << c.name;
    EXPECT_TRUE(calls.back().second) << c.name;
  }
}

// Six scripts in order: presence, transport, labels, core, then fs and opener; app's empty script
// is skipped. The default fake origin is a custom scheme, so core gets the "{scheme}://localhost/"
// shape.
TEST_F(BridgeTest, PageScriptsInOrderWithTheirValues) {
  const auto scripts = bridge->page_scripts("main", "main");
  ASSERT_EQ(scripts.size(), 6u);
  EXPECT_NE(scripts[0].find("isKzvHost"), std::string::npos);
  EXPECT_NE(scripts[1].find("\"" + bridge->invoke_key() + "\""), std::string::npos);
  EXPECT_NE(scripts[1].find("\"kelvaro-ipc://localhost\""), std::string::npos);
  EXPECT_NE(scripts[2].find("label: \"main\""), std::string::npos);
  EXPECT_NE(scripts[3].find("\"{scheme}://localhost/\""), std::string::npos);
  EXPECT_EQ(scripts[4], "/* fs page script */");
  EXPECT_EQ(scripts[5], "/* opener page script */");
  for (size_t i = 0; i < scripts.size(); ++i) {
    // Every placeholder is filled, and the key stands in the transport only.
    EXPECT_EQ(scripts[i].find("__KZV_"), std::string::npos) << i;
    // The invoke key may appear only in the transport script.
    if (i != 1) {
      EXPECT_EQ(scripts[i].find(bridge->invoke_key()), std::string::npos) << i;
    }
  }
  // Labels are JSON strings, whatever they hold.
  const auto odd = bridge->page_scripts("a\"b", "</script>");
  EXPECT_NE(odd[2].find("label: \"a\\\"b\""), std::string::npos);
}

TEST(BridgeOrigins, HarnessOriginsShapeTheSchemeUrls) {
  config::AppContext ctx;
  ctx.grants = config::build_grant_set();
  platform::FakePlatform fake({"http://kelvaro.localhost:4321", "http://kelvaro-ipc.localhost:4321",
                               {"kelvaro", "kelvaro-ipc"}, "id"});
  fake.add_window("main");
  Bridge bridge(ctx, fake, {});
  const auto scripts = bridge.page_scripts("main", "main");
  EXPECT_NE(scripts[1].find("\"http://kelvaro-ipc.localhost:4321\""), std::string::npos);
  EXPECT_NE(scripts[3].find("\"http://{scheme}.localhost:4321/\""), std::string::npos);

  // Which origins count as the host's own.
  const std::pair<const char*, bool> origins[] = {
      {"http://kelvaro.localhost:4321", true},
      {"http://kelvaro-ipc.localhost:4321", true},
      {"http://kelvaro.localhost:4322", false},
      {"https://kelvaro.localhost:4321", false},
      {"http://kelvaro.example.com:4321", false},
      {"http://localhost:4321", false},
  };
  // Only the exact asset or bridge origin counts as local. A changed port, scheme or host does
  // not.
  for (const auto& [origin, local] : origins) {
    HttpRequest r;
    r.method = "POST";
    r.uri = "http://kelvaro-ipc.localhost:4321/version";
    r.headers = {{"Kzv-Callback", "1"},
                 {"Kzv-Error", "2"},
                 {"Kzv-Invoke-Key", bridge.invoke_key()},
                 {"Origin", origin}};
    // The request has no Content-Type, and this bridge has no services, so a local call passes the
    // grants and then fails lookup.
    r.uri = "http://kelvaro-ipc.localhost:4321/plugin%3Aapp%7Cversion";
    r.webview_label = "main";
    std::vector<HttpResponse> answers;
    bridge.serve_endpoint(r, [&](HttpResponse a) { answers.push_back(a); });
    // One pump is enough: refusals and failed lookups are answered inline, with no task posted.
    fake.pump();
    ASSERT_EQ(answers.size(), 1u) << origin;
    // A local call passes the grants and then finds no app service in this bridge.
    EXPECT_EQ(body_text(answers[0]), local ? "\"Command version not found\""
                                           : "\"Command plugin:app|version not allowed by ACL\"")
        << origin;
  }
}

// The fallback message carries its callback and error ids, payload, options and invoke key as JSON
// fields. Its headers object mixes a valid entry, an invalid name and a non-string value.
TEST_F(BridgeTest, FallbackChannel) {
  auto message = [&](const std::string& cmd, const std::string& key) {
    return json({{"cmd", cmd},
                 {"callback", 7},
                 {"error", 8},
                 {"payload", {{"path", "x"}}},
                 {"options", {{"headers", {{"X-A", "1"}, {"bad name", "2"}, {"X-C", 3}}},
                              {"customProtocolIpcBlocked", true}}},
                 {"kzvInvokeKey", key}})
        .dump();
  };
  const std::string page = fake.asset_origin() + "/tsv-to-kzv";

  bridge->native_message("main", page, message("plugin:fs|exists", bridge->invoke_key()));
  // An inline command answers at once, by evaluating runCallback with the ok id 7.
  EXPECT_EQ(fake.take_scripts("main"), std::vector<std::string>{"window.kzvHost.runCallback(7, true)"});
  Call c = seen.last();
  // The entry with a space in its name and the entry with a numeric value are dropped.
  ASSERT_EQ(c.headers.size(), 1u);  // only the entry that is a valid header
  EXPECT_EQ(c.headers[0].name, "X-A");

  // A task answer arrives only after pumping, and its Bytes appear as a JSON array of numbers.
  bridge->native_message("main", page, message("plugin:fs|read_file", bridge->invoke_key()));
  ASSERT_TRUE(fake.pump_until([&] { return !fake.scripts("main").empty(); }));
  EXPECT_EQ(fake.take_scripts("main"),
            std::vector<std::string>{"window.kzvHost.runCallback(7, [0,1,2,255])"});

  // Refusals use the error id 8.
  bridge->native_message("main", page, message("plugin:fs|copy_file", bridge->invoke_key()));
  EXPECT_EQ(fake.take_scripts("main"),
            std::vector<std::string>{
                "window.kzvHost.runCallback(8, \"Command plugin:fs|copy_file not allowed by ACL\")"});

  // The page URL is the origin: a remote page is refused.
  bridge->native_message("main", "https://example.com/x", message("plugin:fs|exists", bridge->invoke_key()));
  EXPECT_EQ(fake.take_scripts("main"),
            std::vector<std::string>{
                "window.kzvHost.runCallback(8, \"Command plugin:fs|exists not allowed by ACL\")"});

  ::testing::internal::CaptureStderr();
  // A wrong key gets no script at all, only a stderr line.
  bridge->native_message("main", page, message("plugin:fs|exists", "wrong"));
  fake.pump();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("invoke key"), std::string::npos);
  EXPECT_TRUE(fake.take_scripts("main").empty());

  // An unparsable message is reported in the page's console with the parse error and is never
  // dispatched.
  bridge->native_message("main", page, "{not json");
  const auto scripts = fake.take_scripts("main");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].rfind("console.error(\"", 0), 0u) << scripts[0];
  EXPECT_NE(scripts[0].find("parse error"), std::string::npos);
}

TEST_F(BridgeTest, ExitTellsEveryServiceInOrder) {
  // Services without an exit function are passed over, so opener is absent from the list.
  bridge->exit();
  EXPECT_EQ(exits, (std::vector<std::string>{"fs", "app"}));
}

}  // namespace
}  // namespace kzv::bridge
