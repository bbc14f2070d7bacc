/*
 * Exercises the event service against a fake platform with two web views, "main" and "other". The
 * tests cover argument checks, the listen scripts queued into the calling web view, and which
 * listeners each emission reaches. Deliveries are read back by parsing the scripts the platform
 * collected. The tests also cover unlisten, drag payloads and the literal quoting of odd text. The
 * last test runs the generated scripts in Node against the real page scripts, and is skipped when
 * Node is absent.
 */
#include "host/services/event/event_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "host/scripts/scripts.h"
#include "host/testing/service_env.h"

namespace kzv {
namespace {

using event::Target;
using testing::run;
using testing::value;
using K = Target::Kind;

// The (event data, ids) a delivery script hands to the page's delivery function.
struct Delivery {
  json data;
  std::vector<uint64_t> ids;
};

std::optional<Delivery> delivery_of(const std::string& script) {
  // The greedy first group runs to the last comma before a bracketed list of digits at the very
  // end of the script, so commas inside the event data stay in the data. Scripts of any other
  // shape, such as listen scripts, yield nullopt.
  static const std::regex shape(R"(h\.deliverEvent\((.*),(\[[0-9,]*\])\);\}\)\(\);$)");
  std::smatch m;
  if (!std::regex_search(script, m, shape)) return std::nullopt;
  return Delivery{json::parse(m[1].str()), json::parse(m[2].str()).get<std::vector<uint64_t>>()};
}

class EventServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.add_window("main");
    platform.add_window("other");
  }
  // A null target leaves the field out, so the service uses its default target. The same label
  // serves as both the window label and the web view label of the call.
  Result<Reply> listen(const std::string& name, json target = nullptr,
                       const std::string& webview = "main", uint32_t handler = 7) {
    json args = {{"event", name}, {"handler", handler}};
    if (!target.is_null()) args["target"] = target;
    return run(platform, service, testing::make_call(service, "listen", args, webview, webview));
  }
  uint64_t listen_ok(const std::string& name, json target, const std::string& webview = "main") {
    auto r = listen(name, std::move(target), webview);
    // EXPECT_TRUE is used because an ASSERT cannot return from a function that returns a value.
    EXPECT_TRUE(r.ok()) << r.error();
    return value(r).get<uint64_t>();
  }
  std::vector<Delivery> deliveries(const std::string& webview) {
    std::vector<Delivery> out;
    // take_scripts drains the queue, so each call sees only the scripts queued since the previous
    // one.
    for (const auto& s : platform.take_scripts(webview))
      if (auto d = delivery_of(s)) out.push_back(*d);
    return out;
  }

  // Declaration order matters here: the platform must exist before the test environment that
  // refers to it, and that environment before the service built from its env.
  platform::FakePlatform platform;
  testing::TestEnv t{platform};
  Service service = make_event_service(t.env);
};

TEST_F(EventServiceTest, EventNames) {
  const std::string reason =
      "only alphanumeric, '-', '/', ':', '_' permitted for event names: ";
  struct Case {
    std::string name;
    bool ok;
  };
  // Letters and digits outside ASCII pass, and so does the empty name. A space, a dot, a tab, a
  // semicolon or an emoji fails.
  const Case cases[] = {
      {"a/b:c-d_e", true},   {"kzv://drag-drop", true}, {"Ärger_ß", true},
      {"日本語", true},      {"٣٤", true},              {"", true},
      {"file drop", false},  {"a.b", false},            {"a\tb", false},
      {"x;alert(1)", false}, {"emoji🎬", false},
  };
  for (const auto& c : cases) {
    auto r = listen(c.name);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(r.error(), "invalid args `event` for command `listen`: " + reason + c.name);
    }
  }
  // emit uses the same name check and names its own command in the error.
  auto emit = run(platform, service, "emit", {{"event", "file drop"}});
  ASSERT_FALSE(emit.ok());
  EXPECT_EQ(emit.error(), "invalid args `event` for command `emit`: " + reason + "file drop");
}

TEST_F(EventServiceTest, ListenStoresThePageEntryAndAnswersFreshIds) {
  auto first = listen("kzv://drag-drop", {{"kind", "Webview"}, {"label", "main"}}, "main", 41);
  auto second = listen("kzv://drag-drop", nullptr, "main", 42);
  ASSERT_TRUE(first.ok() && second.ok());
  const uint64_t a = value(first).get<uint64_t>(), b = value(second).get<uint64_t>();
  EXPECT_NE(a, b);
  // Each listen queues one script, and only into the calling web view "main".
  auto scripts = platform.take_scripts("main");
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("t[e][" + std::to_string(a) +
                            "]={target:{\"kind\":\"Webview\",\"label\":\"main\"},handlerId:41}"),
            std::string::npos)
      << scripts[0];
  // A listen without a target is written into the page as kind Any.
  EXPECT_NE(scripts[1].find("{target:{\"kind\":\"Any\"},handlerId:42}"), std::string::npos);
  EXPECT_TRUE(platform.scripts("other").empty());

  // The hub keeps its own record in registration order, with the target as parsed.
  auto recorded = t.hub.listeners();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].webview_label, "main");
  EXPECT_EQ(recorded[0].event, "kzv://drag-drop");
  EXPECT_EQ(recorded[0].target, (Target{K::Webview, "main"}));
}

TEST_F(EventServiceTest, TargetArguments) {
  struct Case {
    json target;
    std::string error;  // empty: accepted
  };
  // Each rejection is reported under the `target` field. A kind without its label fails, and so
  // does a plain string where an object is expected.
  const Case cases[] = {
      {{{"kind", "Any"}}, ""},
      {{{"kind", "AnyLabel"}, {"label", "main"}}, ""},
      {{{"kind", "Window"}, {"label", "main"}}, ""},
      {{{"kind", "Webview"}}, "missing field `label`"},
      {{{"kind", "Elsewhere"}, {"label", "x"}},
       "unknown variant `Elsewhere`, expected one of `Any`, `AnyLabel`, `Window`, `Webview`"},
      {"main", "invalid type: string \"main\", expected struct EventTarget"},
  };
  for (const auto& c : cases) {
    auto r = listen("e", c.target);
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.target.dump() << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.target.dump();
      EXPECT_EQ(r.error(), "invalid args `target` for command `listen`: " + c.error);
    }
  }
}

TEST_F(EventServiceTest, EmissionReachesTheListenersWhoseTargetFits) {
  // Six listeners wait for "e": five in "main" with different targets, and other_any in "other".
  // other_event listens for "f" and must never appear in a delivery.
  const uint64_t any = listen_ok("e", {{"kind", "Any"}});
  const uint64_t webview_main = listen_ok("e", {{"kind", "Webview"}, {"label", "main"}});
  const uint64_t webview_other = listen_ok("e", {{"kind", "Webview"}, {"label", "other"}});
  const uint64_t window_main = listen_ok("e", {{"kind", "Window"}, {"label", "main"}});
  const uint64_t label_main = listen_ok("e", {{"kind", "AnyLabel"}, {"label", "main"}});
  const uint64_t other_any = listen_ok("e", {{"kind", "Any"}}, "other");
  const uint64_t other_event = listen_ok("f", {{"kind", "Any"}});
  (void)other_event;
  // Drops the listen scripts so that only delivery scripts remain to be checked.
  platform.take_scripts("main");
  platform.take_scripts("other");

  struct Case {
    std::optional<Target> to;  // nothing: emit to everyone
    std::vector<uint64_t> main_ids, other_ids;
  };
  // The ids are listed in registration order, the order each delivery is expected to carry them.
  // For example, Webview "other" reaches only webview_other in "main", whose own target names
  // "other", and other_any in "other"; main's Any listener gets nothing.
  const Case cases[] = {
      {std::nullopt, {any, webview_main, webview_other, window_main, label_main}, {other_any}},
      {Target{K::Any, ""}, {any, webview_main, webview_other, window_main, label_main}, {other_any}},
      {Target{K::Webview, "main"}, {any, webview_main, label_main}, {}},
      {Target{K::Window, "main"}, {any, window_main, label_main}, {}},
      {Target{K::AnyLabel, "main"}, {any, webview_main, window_main, label_main}, {}},
      {Target{K::Webview, "other"}, {webview_other}, {other_any}},
      {Target{K::Webview, "nobody"}, {}, {}},
  };
  for (const auto& c : cases) {
    if (c.to) {
      // Builds the wire form of the target from target_json's kind and adds a label unless the
      // kind is Any.
      json to = {{"kind", event::target_json(*c.to)["kind"]}};
      if (c.to->kind != K::Any) to["label"] = c.to->label;
      ASSERT_TRUE(run(platform, service, "emit_to",
                      {{"target", to}, {"event", "e"}, {"payload", {{"n", 1}}}})
                      .ok());
    } else {
      ASSERT_TRUE(run(platform, service, "emit", {{"event", "e"}, {"payload", {{"n", 1}}}}).ok());
    }
    for (auto [webview, want] : {std::pair{"main", c.main_ids}, std::pair{"other", c.other_ids}}) {
      auto got = deliveries(webview);
      if (want.empty()) {
        EXPECT_TRUE(got.empty()) << webview;
        continue;
      }
      // Every listener that matches in one web view shares a single delivery script.
      ASSERT_EQ(got.size(), 1u) << webview;
      EXPECT_EQ(got[0].ids, want) << webview;
      EXPECT_EQ(got[0].data, json({{"event", "e"}, {"payload", {{"n", 1}}}}));
    }
  }
}

TEST_F(EventServiceTest, UnlistenForgetsOnlyThatListener) {
  const uint64_t a = listen_ok("e", nullptr);
  const uint64_t b = listen_ok("e", nullptr);
  // Removes a; b must still hear the later emission.
  ASSERT_TRUE(run(platform, service, "unlisten", {{"event", "e"}, {"eventId", a}}).ok());
  // Unknown ids and another web view's ids change nothing.
  ASSERT_TRUE(run(platform, service, "unlisten", {{"event", "e"}, {"eventId", 999}}).ok());
  // Sent from "other", so b, which was registered by "main", stays.
  ASSERT_TRUE(run(platform, service,
                  testing::make_call(service, "unlisten", {{"event", "e"}, {"eventId", b}},
                                     "other", "other"))
                  .ok());
  platform.take_scripts("main");
  // Emits straight through the hub, which only queues the work; pump runs it so the delivery
  // script reaches "main".
  t.hub.emit("e", nullptr);
  platform.pump();
  auto got = deliveries("main");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ids, std::vector<uint64_t>{b});
}

TEST_F(EventServiceTest, DragEventsCarryTheirWirePayloads) {
  const uint64_t id = listen_ok(event::kDragEnter, {{"kind", "Webview"}, {"label", "main"}});
  for (const char* name : {event::kDragOver, event::kDragDrop, event::kDragLeave})
    listen_ok(name, {{"kind", "Webview"}, {"label", "main"}});
  listen_ok(event::kDragDrop, {{"kind", "Webview"}, {"label", "other"}}, "other");
  platform.take_scripts("main");

  const std::vector<std::string> paths = {"/home/u/a.tsv", "/home/u/Ordner [1]"};
  using platform::DragKind;
  struct Case {
    platform::DragEvent drag;
    const char* event;
    json payload;
  };
  // Only Enter and Drop carry paths, and Leave has a null payload. Whole-number positions come
  // back as doubles, so {10, 20.5} reads as x 10.0 and y 20.5.
  const Case cases[] = {
      {{DragKind::Enter, paths, {10, 20.5}}, event::kDragEnter,
       {{"paths", paths}, {"position", {{"x", 10.0}, {"y", 20.5}}}}},
      {{DragKind::Over, {}, {11, 21}}, event::kDragOver, {{"position", {{"x", 11.0}, {"y", 21.0}}}}},
      {{DragKind::Drop, paths, {12, 22}}, event::kDragDrop,
       {{"paths", paths}, {"position", {{"x", 12.0}, {"y", 22.0}}}}},
      {{DragKind::Leave, {}, {}}, event::kDragLeave, nullptr},
  };
  for (const auto& c : cases) {
    t.hub.emit_drag("main", c.drag);
    platform.pump();
    auto got = deliveries("main");
    ASSERT_EQ(got.size(), 1u) << c.event;
    EXPECT_EQ(got[0].data["event"], c.event);
    EXPECT_EQ(got[0].data["payload"], c.payload) << c.event;
  }
  // The drop on "main" is not told to the other web view's listener.
  EXPECT_TRUE(deliveries("other").empty());
  // Keys keep the wire order: paths before position.
  auto payload = event::EventHub::drag_payload({DragKind::Drop, {"/x"}, {1, 2}});
  // dump keeps insertion order, so this compares the key order exactly.
  EXPECT_EQ(payload.dump(), R"({"paths":["/x"],"position":{"x":1.0,"y":2.0}})");
  (void)id;
}

TEST_F(EventServiceTest, ScriptsKeepOddTextInsideTheirLiterals) {
  // A dropped name may hold quotes, line separators or invalid UTF-8; none of it may end the
  // literal or break the script.
  const std::string odd = "/tmp/\"');alert(1);//\u2028\xff.tsv";
  auto script = event::EventHub::delivery_script(event::kDragDrop, ordered_json{{"paths", {odd}}}, {3});
  // The script stays on one line and holds only ASCII bytes, so the odd characters must appear in
  // escaped form.
  EXPECT_EQ(script.find('\n'), std::string::npos);
  for (unsigned char ch : script) EXPECT_LT(ch, 0x80) << "raw non-ASCII byte in the script";
  auto d = delivery_of(script);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->ids, std::vector<uint64_t>{3});
  // Only the first 19 characters, the ASCII part up to the first of the two slashes, are compared.
  // The form the U+2028 and the 0xff byte take after decoding is not pinned.
  EXPECT_EQ(d->data["payload"]["paths"][0].get<std::string>().substr(0, 19),
            "/tmp/\"');alert(1);/");
}

TEST_F(EventServiceTest, CommandsAreTasks) {
  for (const char* name : {"listen", "unlisten", "emit", "emit_to"}) {
    // Every command is registered, and every one is dispatched as a task.
    ASSERT_TRUE(service.commands.count(name)) << name;
    EXPECT_EQ(service.commands.at(name).dispatch, Dispatch::Task) << name;
  }
  EXPECT_NE(service.page_script.find("unregisterListener"), std::string::npos);
}

}  // namespace
}  // namespace kzv

namespace kzv {
namespace {

// The host's listen and delivery scripts run against the bridge's core script and the event
// registry in Node, the way the web view runs them: the page handler hears exactly the
// listeners the host names, and a released listener hears nothing more.
TEST(EventPageScripts, ListenDeliverAndReleaseInAPage) {
  const char* source = std::getenv("KZV_SOURCE_DIR");
  std::string node = source ? std::string(source) + "/web/node_modules/.bin/node" : "";
  if (node.empty() || !std::filesystem::exists(node)) GTEST_SKIP() << "no Node in web/node_modules";

  using event::EventHub;
  std::string core(scripts::page_script("bridge/core"));
  ASSERT_FALSE(core.empty());
  // Replaces each occurrence of the 18-character placeholder with a quoted URL. The replacement
  // text does not contain the placeholder, so the loop ends.
  for (size_t at; (at = core.find("__KZV_SCHEME_URL__")) != std::string::npos;)
    core.replace(at, 18, "\"http://{scheme}.localhost/\"");
  // Loads the presence, core and event scripts in that order, with window aliased to the global
  // object. It records the handlers under ids 11 to 13 and captures console.warn. It then delivers
  // to ids 5, 6 and 99, where 99 is never registered, and releases 5. Deliveries follow to the
  // released 5, to a "__proto__" listener, and to an event nobody listens for.
  std::string js =
      "globalThis.window = globalThis;\n" + std::string(scripts::page_script("bridge/presence")) +
      "\n" + core + "\n" + std::string(scripts::page_script("services/event")) + "\n" +
      "const got = []; const warnings = []; console.warn = (m) => warnings.push(m);\n"
      "const h = window.kzvHost;\n"
      "for (const [id, name] of [[11, 'a'], [12, 'b'], [13, 'c']])\n"
      "  h.callbacks.set(id, (e) => got.push([name, e]));\n" +
      EventHub::listen_script("e", 5, {}, 11) + "\n" +
      EventHub::listen_script("e", 6, {event::Target::Kind::Webview, "main"}, 12) + "\n" +
      EventHub::listen_script("__proto__", 7, {}, 13) + "\n" +
      EventHub::delivery_script("e", ordered_json{{"n", 1}}, {5, 6, 99}) + "\n" +
      "h.eventRegistry.unregisterListener('e', 5);\n"
      "h.eventRegistry.unregisterListener('nosuch', 1);\n" +
      EventHub::delivery_script("e", ordered_json{{"n", 2}}, {5, 6}) + "\n" +
      EventHub::delivery_script("__proto__", ordered_json(3), {7}) + "\n" +
      EventHub::delivery_script("unheard", ordered_json(4), {1}) + "\n" +
      "console.log(JSON.stringify({got, warnings: warnings.length,\n"
      "  entryKept: !!h.eventListeners.e[5], polluted: ({})[7] !== undefined,\n"
      "  registryFrozen: Object.isFrozen(h.eventRegistry)}));\n";
  const std::string dir = ::testing::TempDir();
  const std::string file = dir + "/kzv-event-page.js";
  std::ofstream(file) << js;
  std::string out;
  // Standard error is folded into the output so that a failing run shows Node's message.
  FILE* pipe = popen((node + " " + file + " 2>&1").c_str(), "r");
  ASSERT_TRUE(pipe);
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  ASSERT_EQ(pclose(pipe), 0) << out;
  // The JSON parse works only if the one console.log line is all that was printed.
  json result = json::parse(out);
  const json want_got = json::parse(R"([
    ["a", {"event": "e", "payload": {"n": 1}, "id": 5}],
    ["b", {"event": "e", "payload": {"n": 1}, "id": 6}],
    ["b", {"event": "e", "payload": {"n": 2}, "id": 6}],
    ["c", {"event": "__proto__", "payload": 3, "id": 7}]
  ])");
  // The first delivery reaches 5 and 6 but not the unknown 99. After the release, only 6 hears {n:
  // 2}.
  EXPECT_EQ(result["got"], want_got);
  EXPECT_EQ(result["warnings"], 1);  // the released listener's delivery finds no function
  // Releasing a listener leaves its entry in the page's listener table.
  EXPECT_EQ(result["entryKept"], true);
  // The "__proto__" listener with id 7 must not give every plain object a key 7.
  EXPECT_EQ(result["polluted"], false);
  EXPECT_EQ(result["registryFrozen"], true);
}

}  // namespace
}  // namespace kzv
