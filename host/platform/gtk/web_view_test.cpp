// The web view under a real (virtual) display: page scripts, the native channel, both custom
// schemes with what the page sends and reads, and scripts evaluated from the host.
#include <glib.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <thread>

#include "host/platform/gtk/gtk_platform.h"
#include "host/platform/gtk/testkit/test_host.h"
#include "host/platform/gtk/testkit/x_session.h"

namespace kzv::platform::gtk {
namespace {

using namespace kzv::gtktest;
using json = nlohmann::json;

// Reports through the native channel once the page's own script runs.
constexpr const char* kIndex = R"(<!doctype html><html><head><title>t</title>
<script src="/order.js"></script>
<script>
  (window.order = window.order || []).push('page');
  window.report = (tag, value) => window.kzvNative.postMessage(tag + ':' + JSON.stringify(value));
  report('loaded', { order: window.order, href: location.href, native: typeof window.kzvNative,
                     secure: window.isSecureContext });
</script></head><body style="background:#2060c0"><h1>Seite</h1></body></html>)";

// Fixture for the web view tests: each test gets its own GtkPlatform, TestHost and WindowSpec, and
// SetUp fills the host's pages and the spec before any window exists, so a test may still change
// `host` or `spec` before calling with_window.
class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const XSession& x = x_session();
    // Without a working X session the test is reported as skipped rather than failed, and nothing
    // below runs.
    if (!x.ok) GTEST_SKIP() << x.reason;
    // The process id keeps the profile folder of parallel test programs apart.
    data_dir = std::filesystem::temp_directory_path() /
               ("kzv-gtk-test-" + std::to_string(::getpid()));
    // Cleared first, so the web view starts from whatever remove_tree leaves, not from a profile
    // of an earlier run with the same id.
    remove_tree(data_dir);
    host.pages["/index.html"] = {"text/html", kIndex};
    // The external script pushes 'asset', so `window.order` shows where the page scripts ran
    // relative to the page's own external and inline scripts.
    host.pages["/order.js"] = {"text/javascript", "(window.order = window.order || []).push('asset');"};
    spec.label = "main";
    spec.title = "Testfenster";
    spec.start_url = "kelvaro://localhost/";
    spec.data_directory = data_dir.string();
    // Only the first script creates `window.order`; the second throws unless the first ran before
    // it.
    spec.page_scripts = {"(window.order = window.order || []).push('first');",
                         "window.order.push('second');"};
  }
  void TearDown() override {
    remove_tree(data_dir);
  }

  // Runs `script` against a window made from `spec`.
  void with_window(const std::function<void()>& script) {
    // The window is made in the first callback; `script` runs in the second and reaches the
    // platform through post_to_main, as every test here does.
    run_scenario(
        platform, [&] { ASSERT_TRUE(platform.create_window(spec, host).ok()); }, script);
  }

  // Evaluates `js` in the "main" window and returns the JSON the page reports as "tag:value", for
  // example "missing:{...}" parsed from offset 8.
  json eval_and_wait(const std::string& tag, const std::string& js) {
    // Taken before posting, so an older message with the same tag is never mistaken for this
    // answer.
    size_t from = host.message_count();
    platform.post_to_main([this, js] { platform.eval_script("main", js); });
    auto m = host.wait_message(tag + ":", 20s, from);
    // On a 20 s timeout the result is a null json, which the caller's expectations then fail on.
    if (!m) return json();
    return json::parse(m->text.substr(tag.size() + 1));
  }

  std::filesystem::path data_dir;
  GtkPlatform platform{GtkPlatformOptions{}};
  TestHost host;
  WindowSpec spec;
};

TEST_F(WebViewTest, PageScriptsRunFirstInOrderOnEveryLoad) {
  with_window([&] {
    auto first = host.wait_message("loaded:");
    ASSERT_TRUE(first);
    // Seven characters skip the "loaded:" prefix.
    json loaded = json::parse(first->text.substr(7));
    // Both page scripts, in spec order, run before the document's own external and inline scripts.
    EXPECT_EQ(loaded["order"], json({"first", "second", "asset", "page"}));
    EXPECT_EQ(loaded["href"], "kelvaro://localhost/");
    EXPECT_EQ(loaded["native"], "object");
    // The custom scheme counts as a secure context for the page.
    EXPECT_EQ(loaded["secure"], true);
    EXPECT_EQ(first->label, "main");
    EXPECT_EQ(first->url, "kelvaro://localhost/");

    // A reload (here to a route path) runs them again, before the page's own scripts.
    size_t from = host.message_count();
    // Added from the test thread before the navigation, so the route exists when its request
    // arrives.
    host.pages["/route"] = {"text/html", kIndex};
    platform.post_to_main(
        [this] { platform.eval_script("main", "location.href = '/route?x=1#f'"); });
    auto second = host.wait_message("loaded:", 20s, from);
    ASSERT_TRUE(second);
    json again = json::parse(second->text.substr(7));
    EXPECT_EQ(again["order"], json({"first", "second", "asset", "page"}));
    // The message's URL keeps both the query and the fragment.
    EXPECT_EQ(second->url, "kelvaro://localhost/route?x=1#f");
  });
  bool saw_route = false;
  for (const auto& r : host.asset_requests()) {
    // The asset request is accepted with or without the fragment.
    if (r.uri == "kelvaro://localhost/route?x=1#f" || r.uri == "kelvaro://localhost/route?x=1") {
      saw_route = true;
    }
    // Every asset request of this window carries its label.
    EXPECT_EQ(r.webview_label, "main");
  }
  EXPECT_TRUE(saw_route);
  // The web view keeps its profile in the folder it was given.
  EXPECT_TRUE(std::filesystem::is_directory(data_dir));
}

TEST_F(WebViewTest, AssetFailuresReachThePageWithTheirStatus) {
  with_window([&] {
    ASSERT_TRUE(host.wait_message("loaded:"));
    // Only /index.html and /order.js are registered, so this fetch misses and shows how a missing
    // asset reaches the page.
    json r = eval_and_wait("missing", R"(
      fetch('/nothing.css').then(async r => report('missing', {status: r.status,
        type: r.headers.get('Content-Type'), text: await r.text()})))");
    EXPECT_EQ(r["status"], 500);
    EXPECT_EQ(r["type"], "text/plain");
    EXPECT_EQ(r["text"], "asset not found: /nothing.css");
  });
}

TEST_F(WebViewTest, BridgeSchemeCarriesMethodHeadersAndBodyBothWays) {
  with_window([&] {
    ASSERT_TRUE(host.wait_message("loaded:"));
    struct Case {
      const char* name;
      const char* body;             // a JS expression
      const char* content_type;
      std::vector<int> bytes;       // what the host must receive
    };
    // 'ä' must arrive as its UTF-8 bytes 0xc3 0xa4; the binary case includes 0 and 255 so no byte
    // is altered; the empty body must arrive as an empty list.
    const Case cases[] = {
        {"json", "JSON.stringify({a: 1, t: 'ä'})", "application/json",
         {'{', '"', 'a', '"', ':', '1', ',', '"', 't', '"', ':', '"', 0xc3, 0xa4, '"', '}'}},
        {"bytes", "new Uint8Array([0, 1, 254, 255, 10])", "application/octet-stream",
         {0, 1, 254, 255, 10}},
        {"empty", "''", "application/json", {}},
    };
    for (const Case& c : cases) {
      // The path and the `path` header stay percent-encoded; the echo below expects them exactly
      // as sent, with no decoding on the way.
      std::string js = std::string(R"(
        fetch('kelvaro-ipc://localhost/plugin%3Afs%7Cread_file', {method: 'POST', body: )") +
                       c.body + R"(, headers: {'Content-Type': ')" + c.content_type + R"(',
          'Kzv-Callback': '12', 'Kzv-Error': '13', 'Kzv-Invoke-Key': 'k', path: '%2Ftmp%2Fa b'}})
        .then(async r => report(')" + c.name + R"(', {status: r.status,
           answer: r.headers.get('Kzv-Response'), echo: await r.json()}))
        .catch(e => report(')" + c.name + R"(', {error: String(e)})))";
      json r = eval_and_wait(c.name, js);
      // A rejected fetch reports only `error`; stopping here keeps the missing fields from
      // producing a run of misleading failures.
      ASSERT_FALSE(r.contains("error")) << c.name << ": " << r.dump();
      EXPECT_EQ(r["status"], 200) << c.name;
      EXPECT_EQ(r["answer"], "ok") << c.name;
      json echo = r["echo"];
      EXPECT_EQ(echo["method"], "POST") << c.name;
      EXPECT_EQ(echo["uri"], "kelvaro-ipc://localhost/plugin%3Afs%7Cread_file") << c.name;
      // The bridge sees the asset origin as the request's Origin, without a trailing slash.
      EXPECT_EQ(echo["headers"]["origin"], "kelvaro://localhost") << c.name;
      // The echo's header names are looked up in lower case whatever case the page used.
      EXPECT_EQ(echo["headers"]["content-type"], c.content_type) << c.name;
      EXPECT_EQ(echo["headers"]["kzv-callback"], "12") << c.name;
      EXPECT_EQ(echo["headers"]["kzv-error"], "13") << c.name;
      EXPECT_EQ(echo["headers"]["kzv-invoke-key"], "k") << c.name;
      EXPECT_EQ(echo["headers"]["path"], "%2Ftmp%2Fa b") << c.name;
      EXPECT_EQ(echo["body"], json(c.bytes)) << c.name;
      EXPECT_EQ(echo["label"], "main") << c.name;
    }
  });
}

TEST_F(WebViewTest, LargeBodiesTravelWholeBothWays) {
  // The host answers a body with its length and byte sum, and sends back a body of the size
  // asked for in the path; the page checks the bytes it gets.
  host.bridge = [](HttpRequest request, std::function<void(HttpResponse)> respond) {
    HttpResponse answer;
    TestHost::add_cors(answer);
    // The page's POST goes to another scheme and carries a non-simple Content-Type, so a CORS
    // preflight comes first; it gets only the CORS headers.
    if (request.method == "OPTIONS") {
      answer.headers.push_back({"Access-Control-Allow-Headers", "*"});
      return respond(std::move(answer));
    }
    // The size asked for is the last path segment, for example ".../5242883" gives 5 * 1024 * 1024
    // + 3 bytes.
    size_t want = std::stoul(request.uri.substr(request.uri.rfind('/') + 1));
    uint64_t sum = 0;
    for (uint8_t b : request.body) sum += b;
    answer.headers.push_back({"Content-Type", "application/octet-stream"});
    answer.headers.push_back({"Kzv-Received", std::to_string(request.body.size()) + ":" +
                                                  std::to_string(sum)});
    // Without this the page's `headers.get('Kzv-Received')` returns null.
    answer.headers.push_back({"Access-Control-Expose-Headers", "Kzv-Received"});
    answer.body.resize(want);
    // Byte i is (i * 7) truncated to 8 bits, matching the page's `(i * 7) & 255`; for i = 40 that
    // is 280, stored as 24.
    for (size_t i = 0; i < want; ++i) answer.body[i] = static_cast<uint8_t>(i * 7);
    respond(std::move(answer));
  };
  with_window([&] {
    ASSERT_TRUE(host.wait_message("loaded:"));
    // The page sends 3 MiB + 17 bytes of `(i * 13) & 255` and reports "length:sum", the same form
    // the host puts in Kzv-Received.
    json r = eval_and_wait("big", R"(
      (async () => {
        const n = 3 * 1024 * 1024 + 17;
        const body = new Uint8Array(n);
        let sum = 0;
        for (let i = 0; i < n; i++) { body[i] = (i * 13) & 255; sum += body[i]; }
        const res = await fetch('kelvaro-ipc://localhost/' + (5 * 1024 * 1024 + 3),
          {method: 'POST', body, headers: {'Content-Type': 'application/octet-stream'}});
        const back = new Uint8Array(await res.arrayBuffer());
        let ok = back.length === 5 * 1024 * 1024 + 3;
        for (let i = 0; ok && i < back.length; i++) ok = back[i] === ((i * 7) & 255);
        report('big', {sent: n + ':' + sum, received: res.headers.get('Kzv-Received'), ok});
      })())");
    // Equal length and byte sum show the host got the whole upload.
    EXPECT_EQ(r["received"], r["sent"]);
    // True only if the download had the asked length and every byte matched.
    EXPECT_EQ(r["ok"], true);
  });
}

TEST_F(WebViewTest, BridgeAnswersMayComeLaterAndInAnyOrder) {
  // Each request is answered only after the next one arrived, the last one at once.
  std::vector<std::function<void()>> held;
  // Requests ending in "/late" are held; any other is answered at once and then releases
  // everything held.
  host.bridge = [&](HttpRequest request, std::function<void(HttpResponse)> respond) {
    if (request.method == "OPTIONS") return respond(TestHost::echo(request));
    HttpResponse answer = TestHost::echo(request);
    // The status tells the page which answer it got: 200 for the held one, 202 for the immediate
    // one.
    answer.status = request.uri.ends_with("/late") ? 200 : 202;
    if (request.uri.ends_with("/late")) {
      held.push_back([respond, answer] { respond(answer); });
    } else {
      respond(answer);
      // Posted rather than called here, so the held answers go out after this callback has
      // answered "now".
      for (auto& h : held) platform.post_to_main(h);
      held.clear();
    }
  };
  with_window([&] {
    ASSERT_TRUE(host.wait_message("loaded:"));
    // The 200 ms pause lets 'late' reach the host before 'now' is sent, so 'now' is the one that
    // releases it.
    json r = eval_and_wait("order", R"(
      (async () => {
        const seen = [];
        const call = (p) => fetch('kelvaro-ipc://localhost/' + p, {method: 'POST', body: '{}',
            headers: {'Content-Type': 'application/json'}})
          .then(r => { seen.push(p + ':' + r.status); });
        const late = call('late');
        await new Promise(r => setTimeout(r, 200));
        await Promise.all([late, call('now')]);
        report('order', seen);
      })())");
    // The later request finishes first, so answers are matched to their own requests, not to
    // arrival order.
    EXPECT_EQ(r, json({"now:202", "late:200"}));
  });
}

TEST_F(WebViewTest, AnAnswerAfterItsWindowClosedIsDroppedQuietly) {
  // Any critical warning of GTK or WebKit ends the test program here.
  g_log_set_always_fatal(GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
  // Holds the responder of the one POST so it can be called after the window is gone.
  std::function<void(HttpResponse)> held;
  HttpRequest asked;
  host.bridge = [&](HttpRequest request, std::function<void(HttpResponse)> respond) {
    if (request.method == "OPTIONS") return respond(TestHost::echo(request));
    asked = request;
    // The request is left unanswered; only the responder is kept.
    held = std::move(respond);
  };
  with_window([&] {
    ASSERT_TRUE(host.wait_message("loaded:"));
    platform.post_to_main([this] {
      platform.eval_script("main", R"(fetch('kelvaro-ipc://localhost/x', {method: 'POST',
          body: '{}', headers: {'Content-Type': 'application/json'}}))");
    });
    // Read on the main thread, where the bridge callback wrote it, until the POST has reached the
    // host.
    ASSERT_TRUE(wait_until([&] { return on_main(platform, [&] { return held != nullptr; }); }));
    platform.post_to_main([this] { platform.close("main"); });
    // Continues only once the loop the window ran in has finished.
    ASSERT_TRUE(wait_until(scenario_loop_ended));
    on_main(platform, [&] {
      // The answer to a request whose window no longer exists; with criticals made fatal above,
      // any warning here ends the program.
      held(TestHost::echo(asked));
      return true;
    });
    // Time for any deferred work from that answer to run while the test still watches.
    std::this_thread::sleep_for(300ms);
  });
  // The close removed the window, and the late answer did not bring it back.
  EXPECT_FALSE(platform.has_window("main"));
}

TEST_F(WebViewTest, EvaluatedScriptsAndPostedFunctionsKeepTheirOrder) {
  with_window([&] {
    ASSERT_TRUE(host.wait_message("loaded:"));
    // Four threads post interleaved; each thread's functions run in its own order, and every
    // evaluated script reaches the page in the order the main thread issued it.
    std::vector<std::vector<int>> ran(4);
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t) {
      // Four posting threads at once, 250 functions each, so posts from different threads
      // interleave.
      posters.emplace_back([&, t] {
        for (int i = 0; i < 250; ++i) {
          platform.post_to_main([&, t, i] {
            ran[t].push_back(i);
            // Each script pushes t * 1000 + i, so the page's list says who issued it; thread 2,
            // item 37 pushes 2037.
            platform.eval_script("main", "(window.seen = window.seen || []).push(" +
                                             std::to_string(t * 1000 + i) + ")");
          });
        }
      });
    }
    // After the joins all 1000 functions are posted, so the report below is posted after every one
    // of them.
    for (auto& p : posters) p.join();
    json seen = eval_and_wait("seen", "report('seen', window.seen)");
    for (int t = 0; t < 4; ++t) {
      ASSERT_EQ(ran[t].size(), 250u);
      for (int i = 0; i < 250; ++i) EXPECT_EQ(ran[t][i], i);
    }
    // 4 threads times 250 scripts.
    ASSERT_EQ(seen.size(), 1000u);
    // Starting at -1 means each thread's first value must be item 0.
    std::vector<int> last(4, -1);
    for (const json& v : seen) {
      // Splits a value back up, for example 2037 gives thread 2 and item 37.
      int t = v.get<int>() / 1000, i = v.get<int>() % 1000;
      // Each thread's values reach the page with no gap and no reordering, even though threads
      // interleave.
      EXPECT_EQ(i, last[t] + 1);
      last[t] = i;
    }
  });
}

}  // namespace
}  // namespace kzv::platform::gtk
