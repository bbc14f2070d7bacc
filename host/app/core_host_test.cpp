/*
 * Checks CoreHost over a fake platform: drag events become page scripts, and a drop admits its
 * paths to the runtime scope before its script is posted. It also checks that bridge requests
 * reach the services, that asset requests fail without a stored front end, and how window_spec
 * builds the start URL and profile folder from a window record.
 */
#include "host/testing/test_context.h"
#include "host/app/core_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "config/grants.h"
#include "host/app/services.h"
#include "host/bridge/wire.h"
#include "host/platform/fake/fake_platform.h"
#include "host/services/fs/canonical.h"

namespace kzv::app {
namespace {

using platform::DragEvent;
using platform::DragKind;

// Each call builds a fresh context, so a case may change its own copy, as the window-spec cases do
// with the icon.
config::AppContext test_context() { return fixtures::test_context("com.example.kelvaro.core"); }

// Notes whether the dropped file is accessible at the moment each script is handed to the main
// thread on its way to the page, and keeps the scripts.
class WatchingPlatform : public platform::FakePlatform {
 public:
  // Set by the fixture to ask whether the dropped file is allowed; while it is unset, each post
  // records false.
  std::function<bool()> probe;
  std::vector<bool> posted;  // accessible when each piece of work was posted
  std::vector<std::string> seen;
  // Records before handing the work on, so the flag shows the scope at posting time, not when the
  // fake later runs the work.
  void post_to_main(std::function<void()> fn) override {
    posted.push_back(probe && probe());
    FakePlatform::post_to_main(std::move(fn));
  }
  void eval_script(const std::string& label, const std::string& script) override {
    seen.push_back(script);
    FakePlatform::eval_script(label, script);
  }
};

class CoreHostTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fake_.temp_root() + "/drop";
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    file_ = dir_ + "/liste.tsv";
    std::ofstream(file_) << "a\tb\n";
    // A sibling of the dropped file, used to show that the scope admits the file alone and not its
    // folder.
    std::ofstream(dir_ + "/other.tsv") << "x\n";
    fake_.probe = [this] { return allowed(file_); };
    host_ = std::make_unique<CoreHost>(ctx_, fake_, bridge_, scope_, events_);
    // Window creation must succeed with no page scripts; its label, main, is the one that the drag
    // calls and the listeners below use.
    ASSERT_TRUE(fake_.create_window(window_spec(ctx_, ctx_.config.windows[0], fake_, {}), *host_).ok());
    // The page listens on each of the four drag events, so each system drag has a listener in the
    // main web view to reach.
    for (const char* name : {"kzv://drag-enter", "kzv://drag-over", "kzv://drag-drop",
                             "kzv://drag-leave"}) {
      events_.listen("main", "main", name, {event::Target::Kind::Webview, "main"}, 7);
    }
    // Runs the work queued by window creation and listening, then forgets its scripts and posts so
    // that tests count only their own.
    fake_.pump();
    fake_.seen.clear();
    fake_.posted.clear();
  }

  // One system drag event, and the page scripts it leads to.
  void drag(const DragEvent& event) {
    // Pumping after the call runs what the drag posted, so seen and posted are complete when drag
    // returns.
    host_->drag("main", event);
    fake_.pump();
  }

  bool allowed(const std::string& path) {
    auto prepared = fs::path_for_matching(path);
    return prepared && scope_.is_allowed(*prepared);
  }

  // Members are built in declaration order: events_ needs fake_, env_ needs the four before it,
  // and bridge_ needs env_, so this order must stay.
  config::AppContext ctx_ = test_context();
  WatchingPlatform fake_;
  fs::RuntimeScope scope_;
  event::EventHub events_{fake_};
  HostEnv env_{ctx_, fake_, scope_, events_};
  bridge::Bridge bridge_{ctx_, fake_, make_services(env_)};
  std::unique_ptr<CoreHost> host_;
  std::string dir_, file_;
};

// Expected trace: enter and over post false, false because nothing is admitted yet; the drop
// admits file_ first and then posts, giving true.
TEST_F(CoreHostTest, ADropMakesItsPathsAccessibleBeforeThePageHearsOfIt) {
  drag(DragEvent{DragKind::Enter, {file_}, {1, 2}});
  drag(DragEvent{DragKind::Over, {}, {3, 4}});
  EXPECT_FALSE(allowed(file_)) << "entering and moving over hand nothing over";
  drag(DragEvent{DragKind::Drop, {file_}, {5, 6}});

  ASSERT_EQ(fake_.seen.size(), 3u);
  EXPECT_NE(fake_.seen[0].find("kzv://drag-enter"), std::string::npos);
  EXPECT_NE(fake_.seen[1].find("kzv://drag-over"), std::string::npos);
  EXPECT_NE(fake_.seen[2].find("kzv://drag-drop"), std::string::npos);
  EXPECT_NE(fake_.seen[2].find(file_), std::string::npos) << "the drop carries its paths";
  ASSERT_EQ(fake_.posted, (std::vector<bool>{false, false, true}))
      << "the drop's script set off only once its path was accessible";
  EXPECT_FALSE(allowed(dir_ + "/other.tsv")) << "a file beside the dropped one stays out";
}

TEST_F(CoreHostTest, ALeaveHandsNothingOver) {
  drag(DragEvent{DragKind::Enter, {file_}, {1, 2}});
  drag(DragEvent{DragKind::Leave, {}, {}});
  ASSERT_EQ(fake_.seen.size(), 2u);
  EXPECT_NE(fake_.seen[1].find("kzv://drag-leave"), std::string::npos);
  EXPECT_FALSE(allowed(file_));
}

// A call as the page would make it: a POST to the bridge origin with a percent-encoded command
// path, the three bridge headers, the asset origin as Origin and an empty JSON object.
TEST_F(CoreHostTest, EndpointRequestsReachTheServicesThroughTheBridge) {
  platform::HttpRequest request;
  request.method = "POST";
  request.uri = fake_.bridge_origin() + "/plugin%3Aapp%7Cversion";
  request.webview_label = "main";
  request.headers = {{"Content-Type", "application/json"},
                     {std::string(bridge::kCallbackHeader), "1"},
                     {std::string(bridge::kErrorHeader), "2"},
                     {std::string(bridge::kInvokeKeyHeader), bridge_.invoke_key()},
                     {"Origin", fake_.asset_origin()}};
  request.body = {'{', '}'};
  std::optional<platform::HttpResponse> answer;
  host_->serve_bridge(request, [&](platform::HttpResponse r) { answer = std::move(r); });
  // The answer comes through the callback, so the queue is pumped until it has been set; false
  // means it never arrived.
  ASSERT_TRUE(fake_.pump_until([&] { return answer.has_value(); }));
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(std::string(answer->body.begin(), answer->body.end()), "\"1.0.0\"");
}

TEST_F(CoreHostTest, WithoutAStoredFrontEndAssetsAnswer500) {
  platform::HttpRequest request;
  request.method = "GET";
  request.uri = fake_.asset_origin() + "/";
  auto r = host_->serve_asset(request);
  EXPECT_EQ(r.status, 500);
}

struct SpecCase {
  const char* name;
  std::string url;
  std::optional<std::string> data_directory;
  std::string start_url;
};
// CTest lists and gtest reports name the case rather than dump its bytes.
void PrintTo(const SpecCase& c, std::ostream* os) { *os << c.name; }

class WindowSpecFromRecord : public testing::TestWithParam<SpecCase> {};

TEST_P(WindowSpecFromRecord, TakesTheRecordAndTheStartPage) {
  platform::FakePlatform fake;
  config::AppContext ctx = test_context();
  // The check below compares pointers, so the spec must carry the context's own pixel buffer.
  static const uint8_t icon[32 * 32 * 4] = {};
  ctx.default_icon.rgba = icon;
  config::WindowRecord record = ctx.config.windows[0];
  record.url = GetParam().url;
  record.data_directory = GetParam().data_directory;
  auto spec = window_spec(ctx, record, fake, {"one", "two"});
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.title, "VeltraneDB Kelvaro");
  EXPECT_EQ(spec.width, 800);
  EXPECT_EQ(spec.height, 600);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.resizable);
  EXPECT_TRUE(spec.drag_drop_enabled);
  EXPECT_EQ(spec.icon_rgba, icon);
  EXPECT_EQ(spec.icon_width, 32u);
  EXPECT_EQ(spec.start_url, GetParam().start_url);
  EXPECT_EQ(spec.data_directory,
            GetParam().data_directory ? *GetParam().data_directory : *fake.base_folder(15));
  EXPECT_EQ(spec.page_scripts, (std::vector<std::string>{"one", "two"}));
}

// Traced: index.html gives the bare origin with a slash; login.html and /login are joined, the
// leading slash not repeated; a record folder replaces the default profile.
INSTANTIATE_TEST_SUITE_P(
    Records, WindowSpecFromRecord,
    testing::Values(SpecCase{"index_is_the_bare_origin", "index.html", std::nullopt,
                             "kelvaro://localhost/"},
                    SpecCase{"other_page_is_joined", "login.html", std::nullopt,
                             "kelvaro://localhost/login.html"},
                    SpecCase{"leading_slash_is_not_doubled", "/login", std::nullopt,
                             "kelvaro://localhost/login"},
                    SpecCase{"own_data_directory", "index.html", "/tmp/profile",
                             "kelvaro://localhost/"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kzv::app
