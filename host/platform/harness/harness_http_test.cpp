// The harness platform in-process, over real loopback HTTP, with a recording WebViewHost.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "host/platform/harness/harness_platform.h"

namespace kzv::harness {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using platform::HttpRequest;
using platform::HttpResponse;

// The stored document. Its head holds only the charset meta and its body one page() script, so the
// injection test can find where each injected script lands. A plain fetch must get it back byte
// for byte.
const char kPage[] = "<html><head><meta charset=utf-8></head><body><script>page()</script></body>";

// Builds a response with exactly one Content-Type header, copying the string's bytes into the
// body.
HttpResponse answer(int status, std::string type, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers.push_back({"Content-Type", std::move(type)});
  r.body.assign(body.begin(), body.end());
  return r;
}

// Finds a header by name without regard to case and returns the first match's value, or nullptr
// when there is none. The request may carry "Kzv-Callback" while the test asks for "kzv-callback".
const std::string* header(const Headers& headers, const std::string& name) {
  for (const auto& h : headers) {
    if (strcasecmp(h.name.c_str(), name.c_str()) == 0) return &h.value;
  }
  return nullptr;
}

std::string path_of(const std::string& uri) {
  auto scheme = uri.find("://");
  auto slash = uri.find('/', scheme + 3);
  return uri.substr(slash);
}

// Answers assets from a tiny table and bridge calls with an echo; records everything.
class RecordingHost : public platform::WebViewHost {
 public:
  // Keeps the platform so that a "/later" answer can be posted to a later turn of the main loop.
  explicit RecordingHost(platform::Platform& p) : platform_(p) {}

  // Cuts the query off so "/app.js?v=1" still matches the table. Any other path gets a 500 naming
  // the path, which the injection test expects to pass through unchanged.
  HttpResponse serve_asset(const HttpRequest& r) override {
    remember(r);
    std::string path = path_of(r.uri);
    path = path.substr(0, path.find('?'));
    if (path == "/") return answer(200, "text/html", kPage);
    if (path == "/app.js") return answer(200, "text/javascript", "<script>not html</script>");
    return answer(500, "text/plain", "asset not found: " + path);
  }

  // Echoes the request body back with an added Kzv-Response header. The path is compared with its
  // query left on.
  void serve_bridge(HttpRequest r, std::function<void(HttpResponse)> respond) override {
    remember(r);
    std::string path = path_of(r.uri);
    // Returning without calling respond leaves the HTTP request waiting, which the stop tests
    // depend on.
    if (path == "/never") return;  // like a call dropped for a wrong invoke key
    auto reply = answer(200, "application/json", std::string(r.body.begin(), r.body.end()));
    reply.headers.push_back({"Kzv-Response", "ok"});
    if (path == "/later") {
      // Answered from a later turn of the main loop, as a task's answer is.
      platform_.post_to_main([respond, reply] { respond(reply); });
      return;
    }
    respond(reply);
  }

  // Runs on whatever thread delivers the message, so it appends under the same mutex the test
  // takes when it reads.
  void native_message(const std::string& label, const std::string& url,
                      const std::string& text) override {
    std::lock_guard lock(mutex);
    natives.push_back({label, url, text});
  }

  // Stores the event and the window label in two parallel vectors, so index i of each belongs to
  // the same drag.
  void drag(const std::string& label, const platform::DragEvent& event) override {
    std::lock_guard lock(mutex);
    drags.push_back(event);
    drag_labels.push_back(label);
  }

  // Returns a copy taken under the lock, so the caller can inspect it while server threads keep
  // appending.
  std::vector<HttpRequest> requests_seen() {
    std::lock_guard lock(mutex);
    return requests;
  }

  struct Native {
    std::string label, url, text;
  };
  // Guards all four vectors below. Tests that read natives or drags directly lock it themselves.
  std::mutex mutex;
  std::vector<HttpRequest> requests;
  std::vector<Native> natives;
  std::vector<platform::DragEvent> drags;
  std::vector<std::string> drag_labels;

 private:
  // Called first in both serve methods, so a request is recorded even when it is never answered;
  // the held-connection test counts on this.
  void remember(const HttpRequest& r) {
    std::lock_guard lock(mutex);
    requests.push_back(r);
  }
  platform::Platform& platform_;
};

// Each test gets a fresh platform running its loop on a thread of its own. SetUp returns only once
// the platform has written its announce line.
class Harness : public testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    // The platform announces into the write end; the test reads the line back from the read end.
    ASSERT_EQ(pipe(fds), 0);
    announce_read_ = fdopen(fds[0], "r");
    HarnessOptions options;
    options.announce_to = fdopen(fds[1], "w");
    announce_write_ = options.announce_to;
    platform_ = std::make_unique<HarnessPlatform>(std::move(options));
    // The host keeps a reference to the platform, so it is made after it.
    host_ = std::make_unique<RecordingHost>(*platform_);
    // run() blocks until the loop ends, so it gets its own thread. The start callback creates
    // "main" with two page scripts that the injection test expects in this order.
    loop_ = std::thread([this] {
      auto ran = platform_->run([this] {
        platform::WindowSpec spec;
        spec.label = "main";
        spec.title = "VeltraneDB Kelvaro";
        spec.page_scripts = {"window.first = 1;", "window.second = 2;"};
        ASSERT_TRUE(platform_->create_window(spec, *host_).ok());
      });
      EXPECT_TRUE(ran.ok());
      // Atomic because ClosingTheWindowEndsTheLoop polls it from the test thread.
      loop_ended_ = true;
    });
    char line[1024] = {};
    // Blocks until the announce line is written; at most 1023 characters are read.
    ASSERT_TRUE(fgets(line, sizeof line, announce_read_));
    announced_ = line;
  }

  void TearDown() override {
    // quit() must come before join(), since run() returns only after the loop has ended.
    platform_->quit();
    loop_.join();
    platform_.reset();
    fclose(announce_read_);
    fclose(announce_write_);
  }

  // Both names point at the same port. The server tells the two origins apart by the Host header
  // alone.
  std::string asset_host() const { return "kelvaro.localhost:" + std::to_string(platform_->port()); }
  std::string bridge_host() const {
    return "kelvaro-ipc.localhost:" + std::to_string(platform_->port());
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", platform_->port());
    c.set_read_timeout(10, 0);
    return c;
  }
  // Control calls go to the bridge host and carry the token in a header.
  httplib::Headers control(const std::string& token) const {
    return {{"Host", bridge_host()}, {"Kzv-Control-Token", token}};
  }
  // Runs `fn` on the platform's main thread and waits for it.
  void on_main(std::function<void()> fn) {
    // The caller waits on the future before returning, so the task's references to fn and done
    // stay valid while it runs.
    std::promise<void> done;
    platform_->post_to_main([&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  std::string served_document() {
    auto c = client();
    // Sec-Fetch-Dest: document marks a navigation. Only such requests get the scripts injected.
    auto r = c.Get("/", {{"Host", asset_host()}, {"Sec-Fetch-Dest", "document"}});
    EXPECT_TRUE(r);
    return r ? r->body : "";
  }
  // Reads the document number that the injected layer script carries. It gives 0, and fails the
  // expectation, when none is found.
  static uint64_t document_id(const std::string& html) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(html, m, std::regex("documentId = (\\d+);")));
    return m.empty() ? 0 : std::stoull(m[1]);
  }

  std::unique_ptr<HarnessPlatform> platform_;
  std::unique_ptr<RecordingHost> host_;
  std::thread loop_;
  std::atomic<bool> loop_ended_{false};
  std::string announced_;
  FILE* announce_read_ = nullptr;
  FILE* announce_write_ = nullptr;
};

// The announce line must be one JSON object that ends in its only newline. Its token must be 32
// lowercase hex digits.
TEST_F(Harness, AnnouncesOneJsonLineWithBothOriginsAndTheToken) {
  json line = json::parse(announced_);
  int port = platform_->port();
  EXPECT_GT(port, 0);
  EXPECT_EQ(line["port"], port);
  EXPECT_EQ(line["assetOrigin"], "http://kelvaro.localhost:" + std::to_string(port));
  EXPECT_EQ(line["bridgeOrigin"], "http://kelvaro-ipc.localhost:" + std::to_string(port));
  EXPECT_TRUE(std::regex_match(line["controlToken"].get<std::string>(), std::regex("[0-9a-f]{32}")));
  EXPECT_EQ(announced_.back(), '\n');
  EXPECT_EQ(announced_.find('\n'), announced_.size() - 1) << "exactly one line";
  bool window = false;
  // has_window is read on the main thread, where the window was created.
  on_main([&] { window = platform_->has_window("main"); });
  EXPECT_TRUE(window) << "announced once the window exists";
}

// One port serves the asset side and the bridge side, picked by Host. Any other Host gets 421 and
// never reaches the WebViewHost.
TEST_F(Harness, TellsTheOriginsApartByTheHostHeader) {
  auto c = client();
  auto asset = c.Get("/app.js?v=1", {{"Host", asset_host()}});
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->status, 200);
  EXPECT_EQ(asset->get_header_value("Content-Type"), "text/javascript");

  // The command name is percent-encoded. It must reach the bridge still encoded.
  auto call = c.Post("/plugin%3Aapp%7Cversion", {{"Host", bridge_host()}, {"Kzv-Callback", "7"}},
                     "{\"a\":1}", "application/json");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->status, 200);
  EXPECT_EQ(call->body, "{\"a\":1}");
  EXPECT_EQ(call->get_header_value("Kzv-Response"), "ok");

  auto other = c.Get("/", {{"Host", "127.0.0.1:" + std::to_string(platform_->port())}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 421);

  auto seen = host_->requests_seen();
  ASSERT_EQ(seen.size(), 2u) << "the unknown host reached neither side";
  EXPECT_EQ(seen[0].uri, "http://" + asset_host() + "/app.js?v=1");
  EXPECT_EQ(seen[0].webview_label, "main");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].uri, "http://" + bridge_host() + "/plugin%3Aapp%7Cversion")
      << "the command path stays percent-encoded for the bridge to decode";
  EXPECT_EQ(std::string(seen[1].body.begin(), seen[1].body.end()), "{\"a\":1}");
  const std::string* callback = header(seen[1].headers, "kzv-callback");
  ASSERT_TRUE(callback);
  EXPECT_EQ(*callback, "7");
  // Names the server adds for itself, such as REMOTE_ADDR, must not show up among the forwarded
  // headers.
  EXPECT_FALSE(header(seen[1].headers, "REMOTE_ADDR")) << "the server's own entries stay out";
}

bool has_ipv6_loopback() {
  // Probes for ::1 by binding a socket to it. The zeroed address asks for any free port, and the
  // socket is closed at once.
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// "/later" also goes through the main loop, so both listeners are shown to reach it, not only the
// asset table.
TEST_F(Harness, AnswersAlikeOnBothLoopbackAddressesOfItsPort) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "this machine has no ::1";
  for (const char* address : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(address);
    httplib::Client c(address, platform_->port());
    c.set_read_timeout(10, 0);
    auto asset = c.Get("/app.js", {{"Host", asset_host()}});
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->status, 200);
    EXPECT_EQ(asset->body, "<script>not html</script>");
    auto call = c.Post("/later", {{"Host", bridge_host()}}, "[1]", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 200);
    EXPECT_EQ(call->body, "[1]");
    EXPECT_EQ(call->get_header_value("Kzv-Response"), "ok");
  }
}

// The expected order is the layer script (the one naming kzvNative), then first, then second, and
// the page's own script last.
TEST_F(Harness, InjectsTheScriptsIntoNavigatedDocumentsOnly) {
  std::string html = served_document();
  size_t layer = html.find("kzvNative");
  size_t first = html.find("<script>window.first = 1;</script>");
  size_t second = html.find("<script>window.second = 2;</script>");
  size_t page = html.find("<script>page()</script>");
  ASSERT_NE(layer, std::string::npos);
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  ASSERT_NE(page, std::string::npos);
  EXPECT_LT(layer, first);
  EXPECT_LT(first, second);
  EXPECT_LT(second, page);
  EXPECT_NE(html.find("\"http://" + bridge_host() + "\""), std::string::npos)
      << "the layer script carries the bridge origin";
  // The head must come through whole, so no script is inserted inside it.
  EXPECT_EQ(html.find("<head><meta charset=utf-8></head>"), html.find("<head>"))
      << "the head's start stays as it was";

  // Three answers must pass through unchanged: a fetch without the navigation header, a JavaScript
  // answer even when navigated to, and an error answer.
  auto c = client();
  auto fetched = c.Get("/", {{"Host", asset_host()}});
  ASSERT_TRUE(fetched);
  EXPECT_EQ(fetched->body, kPage) << "a plain fetch gets the document as stored";
  auto script = c.Get("/app.js", {{"Host", asset_host()}, {"Sec-Fetch-Dest", "document"}});
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, "<script>not html</script>") << "only HTML answers are changed";
  auto missing = c.Get("/nothing", {{"Host", asset_host()}, {"Sec-Fetch-Dest", "document"}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 500);
  EXPECT_EQ(missing->body, "asset not found: /nothing");
}

struct ControlCase {
  const char* method;
  const char* path;
};

// Every control path, an unknown one included, must answer 403 before doing anything when the
// token is absent, altered, or has an extra character.
TEST_F(Harness, ControlEndpointsRefuseAMissingOrWrongToken) {
  const ControlCase cases[] = {
      {"POST", "/control/drag-enter"},    {"POST", "/control/drag-over"},
      {"POST", "/control/drag-drop"},     {"POST", "/control/drag-leave"},
      {"POST", "/control/dialog-answers"}, {"GET", "/control/dialogs"},
      {"GET", "/control/window"},         {"GET", "/control/opened-urls"},
      {"GET", "/control/nothing"}};
  auto c = client();
  std::string wrong = platform_->control_token();
  // Flips the last digit between '0' and '1', so the token keeps its length but no longer matches.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  for (const auto& k : cases) {
    for (const std::string& token : {std::string(), wrong, platform_->control_token() + "0"}) {
      auto headers = control(token);
      // An empty token stands for leaving the header out, not for sending it blank.
      if (token.empty()) headers.erase("Kzv-Control-Token");
      auto r = std::string(k.method) == "GET" ? c.Get(k.path, headers)
                                              : c.Post(k.path, headers, "[]", "application/json");
      ASSERT_TRUE(r) << k.path;
      EXPECT_EQ(r->status, 403) << k.method << " " << k.path << " token '" << token << "'";
    }
  }
  // A refused control call must reach neither the asset or bridge side nor the drag handler.
  EXPECT_TRUE(host_->requests_seen().empty());
  EXPECT_TRUE(host_->drags.empty());
  // The same path with the right token succeeds, so the 403s above came from the token alone.
  auto r = c.Get("/control/window", control(platform_->control_token()));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

// The expected status for one drag body. kind, paths, x and y are checked only when the status is
// 200.
struct DragCase {
  const char* name;
  const char* endpoint;
  const char* body;
  int status;
  platform::DragKind kind;
  std::vector<std::string> paths;
  double x, y;
};
// CTest lists and gtest reports name the case rather than dump its bytes.
void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

// Runs the Harness fixture once for each DragCase.
class HarnessDrag : public Harness, public testing::WithParamInterface<DragCase> {};

TEST_P(HarnessDrag, ReachesTheHostAsASystemDragWould) {
  const auto& c = GetParam();
  auto cl = client();
  auto r = cl.Post(c.endpoint, control(platform_->control_token()), c.body, "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, c.status) << r->body;
  // Held while reading, so no server thread can append to drags or drag_labels meanwhile.
  std::lock_guard lock(host_->mutex);
  // A rejected body must not produce any drag event.
  if (c.status != 200) {
    EXPECT_TRUE(host_->drags.empty());
    return;
  }
  // One accepted call gives exactly one event, addressed to the "main" window.
  ASSERT_EQ(host_->drags.size(), 1u);
  const auto& event = host_->drags[0];
  EXPECT_EQ(host_->drag_labels[0], "main");
  EXPECT_EQ(event.kind, c.kind);
  EXPECT_EQ(event.paths, c.paths);
  EXPECT_EQ(event.position.x, c.x);
  EXPECT_EQ(event.position.y, c.y);
}

// Over discards any paths it is sent. Leave accepts an empty body and reports position 0,0. Drop
// needs paths, enter needs a position, and paths must be absolute strings. A string coordinate or
// broken JSON gives 400. The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Bodies, HarnessDrag,
    testing::Values(
        DragCase{"enter", "/control/drag-enter",
                 R"({"paths":["/tmp/a.tsv","/tmp/b"],"position":{"x":10,"y":20.5}})", 200,
                 platform::DragKind::Enter, {"/tmp/a.tsv", "/tmp/b"}, 10, 20.5},
        DragCase{"over_without_paths", "/control/drag-over", R"({"position":{"x":1,"y":2}})",
                 200, platform::DragKind::Over, {}, 1, 2},
        DragCase{"over_ignores_paths", "/control/drag-over",
                 R"({"paths":["/x"],"position":{"x":1,"y":2}})", 200, platform::DragKind::Over,
                 {}, 1, 2},
        DragCase{"drop", "/control/drag-drop", R"({"paths":["/tmp/a.tsv"],"position":{"x":3,"y":4}})",
                 200, platform::DragKind::Drop, {"/tmp/a.tsv"}, 3, 4},
        DragCase{"leave_without_body", "/control/drag-leave", "", 200, platform::DragKind::Leave,
                 {}, 0, 0},
        DragCase{"drop_without_paths", "/control/drag-drop", R"({"position":{"x":3,"y":4}})", 400,
                 platform::DragKind::Drop, {}, 0, 0},
        DragCase{"enter_without_position", "/control/drag-enter", R"({"paths":["/a"]})", 400,
                 platform::DragKind::Enter, {}, 0, 0},
        DragCase{"relative_path", "/control/drag-drop",
                 R"({"paths":["a.tsv"],"position":{"x":3,"y":4}})", 400, platform::DragKind::Drop,
                 {}, 0, 0},
        DragCase{"path_not_text", "/control/drag-drop", R"({"paths":[1],"position":{"x":3,"y":4}})",
                 400, platform::DragKind::Drop, {}, 0, 0},
        DragCase{"position_not_numbers", "/control/drag-over", R"({"position":{"x":"1","y":2}})",
                 400, platform::DragKind::Over, {}, 0, 0},
        DragCase{"not_json", "/control/drag-over", "{", 400, platform::DragKind::Over, {}, 0, 0}),
    [](const auto& info) { return info.param.name; });

// Queued answers are used in order. A body that is not a JSON array is refused with 400. Once the
// queue is empty, a dialog answers nothing and is still listed, with a null answer.
TEST_F(Harness, DialogsAnswerFromTheQueueAndAreListed) {
  auto c = client();
  auto added = c.Post("/control/dialog-answers", control(platform_->control_token()),
                      R"(["Yes", "/tmp/out.kzv"])", "application/json");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->status, 200);
  auto bad = c.Post("/control/dialog-answers", control(platform_->control_token()), R"({"a":1})",
                    "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);

  // Dialogs are asked from dialog threads, never the main one.
  platform::MessageSpec box;
  box.window_label = "main";
  box.title = "t";
  box.message = "sure?";
  box.kind = platform::MessageKind::Warning;
  box.buttons = {{platform::kButtonYes, ""}, {platform::kButtonNo, ""}};
  // The queued "Yes" picks the kButtonYes button. The kind is listed as "warning".
  EXPECT_EQ(platform_->message_box(box), platform::kButtonYes);
  platform::SaveSpec save;
  save.window_label = "main";
  EXPECT_EQ(platform_->save_dialog(save), "/tmp/out.kzv");
  EXPECT_EQ(platform_->save_dialog(save), std::nullopt);

  auto listed = c.Get("/control/dialogs", control(platform_->control_token()));
  ASSERT_TRUE(listed);
  json dialogs = json::parse(listed->body);
  ASSERT_EQ(dialogs.size(), 3u);
  EXPECT_EQ(dialogs[0]["message"], "sure?");
  EXPECT_EQ(dialogs[0]["kind"], "warning");
  EXPECT_EQ(dialogs[1]["type"], "save");
  EXPECT_TRUE(dialogs[2]["answer"].is_null());
}

// open_url only adds the URL to a list, which the control endpoint returns as a JSON array.
TEST_F(Harness, OpenedUrlsAreRecordedNotLaunched) {
  ASSERT_TRUE(platform_->open_url("https://example.org/x", std::nullopt).ok());
  auto c = client();
  auto r = c.Get("/control/opened-urls", control(platform_->control_token()));
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body), json::array({"https://example.org/x"}));
}

// Reads the push stream of `document` until `count` events came, or the stream ended.
std::vector<std::string> read_events(httplib::Client& c, const httplib::Headers& headers,
                                     uint64_t document, size_t count, int* status) {
  // Events arrive as server-sent blocks separated by a blank line. Only "data: " blocks count, and
  // each payload is a JSON string.
  std::vector<std::string> events;
  std::string buffer;
  auto r = c.Get(
      ("/events?document=" + std::to_string(document)).c_str(), headers,
      [&](const httplib::Response& res) {
        *status = res.status;
        return true;
      },
      [&](const char* data, size_t size) {
        buffer.append(data, size);
        size_t end;
        while ((end = buffer.find("\n\n")) != std::string::npos) {
          std::string block = buffer.substr(0, end);
          buffer.erase(0, end + 2);
          // For example, the block "data: \"one()\"" yields one().
          if (block.rfind("data: ", 0) == 0) events.push_back(json::parse(block.substr(6)));
        }
        // Returning false once count events have arrived ends the read, so an open stream does not
        // keep the test waiting.
        return events.size() < count;
      });
  // Falls back to the final response's status when the response handler never set one.
  if (r && !*status) *status = r->status;
  return events;
}

// Scripts evaluated before the stream opens are held for it and come in order. A script for
// another label is left out. The one evaluated later comes live, with "</script>" and a newline
// intact.
TEST_F(Harness, PushChannelDeliversScriptsEvaluatedBeforeItConnectedInOrder) {
  uint64_t document = document_id(served_document());
  on_main([&] {
    platform_->eval_script("main", "one()");
    platform_->eval_script("other", "not_for_this_view()");
    platform_->eval_script("main", "two()");
  });
  auto c = client();
  httplib::Headers headers = {{"Host", bridge_host()},
                              {"Origin", "http://" + asset_host()}};
  int status = 0;
  std::thread later([&] {
    // The delay is meant to let the third script be sent after the stream is already open.
    std::this_thread::sleep_for(100ms);
    on_main([&] { platform_->eval_script("main", "three('</script>\\n')"); });
  });
  auto events = read_events(c, headers, document, 3, &status);
  later.join();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(events, (std::vector<std::string>{"one()", "two()", "three('</script>\\n')"}));
}

// Each served document gets a new number. A wrong or missing Origin is refused. The document that
// was replaced gets 204.
TEST_F(Harness, PushChannelRefusesOtherOriginsAndStaleDocuments) {
  uint64_t old_document = document_id(served_document());
  uint64_t document = document_id(served_document());
  EXPECT_NE(old_document, document);
  auto c = client();
  int status = 0;
  read_events(c, {{"Host", bridge_host()}, {"Origin", "http://evil.example"}}, document, 1,
              &status);
  EXPECT_EQ(status, 403);
  status = 0;
  read_events(c, {{"Host", bridge_host()}}, document, 1, &status);
  EXPECT_EQ(status, 403) << "no Origin at all";
  status = 0;
  read_events(c, {{"Host", bridge_host()}, {"Origin", "http://" + asset_host()}}, old_document, 1,
              &status);
  EXPECT_EQ(status, 204) << "the page that was replaced is told not to reconnect";
}

TEST_F(Harness, NativeMessagesReachTheHostWithThePageOriginInOrder) {
  auto c = client();
  std::string origin = "http://" + asset_host();
  // Twenty posts in a row check that ordering holds across many messages, not only one.
  for (int i = 0; i < 20; ++i) {
    auto r = c.Post("/native", {{"Host", bridge_host()}, {"Origin", origin}},
                    "message " + std::to_string(i), "text/plain;charset=UTF-8");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 204);
    // Each post is answered at once with 204 and an open CORS header, before the host has handled
    // the message.
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), "*");
  }
  on_main([] {});  // every message handed over before has been handled
  std::lock_guard lock(host_->mutex);
  ASSERT_EQ(host_->natives.size(), 20u);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(host_->natives[i].label, "main");
    EXPECT_EQ(host_->natives[i].url, origin);
    EXPECT_EQ(host_->natives[i].text, "message " + std::to_string(i));
  }
}

// An answer given from a later turn of the main loop still reaches the waiting HTTP request, and
// its headers come through.
TEST_F(Harness, AnAnswerGivenLaterStillReachesItsRequest) {
  auto c = client();
  auto r = c.Post("/later", {{"Host", bridge_host()}}, "[1,2]", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "[1,2]");
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
}

// Operations on "other" are ignored and startDragging counts each call. Toggling maximize twice
// returns it to false. The title comes from the WindowSpec.
TEST_F(Harness, WindowOperationsAreRecorded) {
  on_main([&] {
    platform_->minimize("main");
    platform_->start_dragging("main");
    platform_->start_dragging("main");
    platform_->minimize("other");
  });
  auto c = client();
  auto r = c.Get("/control/window", control(platform_->control_token()));
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(r->body),
            json::parse(R"({"minimized":true,"maximized":false,"closed":false,"startDragging":2})"));
  on_main([&] { platform_->toggle_maximize("main"); });
  r = c.Get("/control/window", control(platform_->control_token()));
  EXPECT_EQ(json::parse(r->body)["maximized"], true);
  platform::WindowState state;
  on_main([&] {
    platform_->toggle_maximize("main");
    state = platform_->window_state("main");
  });
  EXPECT_FALSE(state.maximized);
  EXPECT_EQ(state.title, "VeltraneDB Kelvaro");
}

// Closing the only window makes run() return. The test polls for up to 100 × 20 ms = 2 s.
TEST_F(Harness, ClosingTheWindowEndsTheLoop) {
  on_main([&] { platform_->close("main"); });
  for (int i = 0; i < 100 && !loop_ended_; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(loop_ended_);
  EXPECT_FALSE(platform_->has_window("main"));
}

// Twelve calls are kept waiting by "/never", and a thirteenth must still be answered.
TEST_F(Harness, ConnectionsHeldByUnansweredCallsLeaveRoomForTheNext) {
  std::vector<std::future<int>> held;
  for (int i = 0; i < 12; ++i) {
    held.push_back(std::async(std::launch::async, [&] {
      auto c = client();
      auto r = c.Post("/never", {{"Host", bridge_host()}}, "{}", "application/json");
      return r ? r->status : -1;
    }));
  }
  // Polls for up to 500 × 10 ms = 5 s until all twelve have reached the host.
  for (int i = 0; i < 500 && host_->requests_seen().size() < held.size(); ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(host_->requests_seen().size(), held.size()) << "every held call reached the host";
  auto c = client();
  auto r = c.Post("/later", {{"Host", bridge_host()}}, "[3]", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "[3]");
  // Stopping must release every held call, either with 503 or by closing its connection, which
  // shows up as -1.
  platform_->quit();
  for (auto& f : held) {
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready) << "released by the stop";
    int status = f.get();
    EXPECT_TRUE(status == 503 || status == -1) << status;
  }
}

// A call that is never answered keeps waiting until quit() releases it with 503 or a closed
// connection.
TEST_F(Harness, StoppingReleasesARequestThatWasNeverAnswered) {
  auto pending = std::async(std::launch::async, [&] {
    auto c = client();
    auto r = c.Post("/never", {{"Host", bridge_host()}}, "{}", "application/json");
    return r ? r->status : -1;
  });
  std::this_thread::sleep_for(200ms);
  // Still pending after 200 ms shows the request really waits for respond, instead of failing on
  // its own.
  EXPECT_EQ(pending.wait_for(0ms), std::future_status::timeout) << "it waits for its answer";
  platform_->quit();
  ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
  int status = pending.get();
  EXPECT_TRUE(status == 503 || status == -1) << status;
}

}  // namespace
}  // namespace kzv::harness
