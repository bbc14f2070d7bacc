/*
 * Implements the platform for the end-to-end harness. The constructor sets up the main loop, the
 * push channel, the recorder and a random control token, and binds the HTTP port. run() queues the
 * ready callback and the announcement, starts the server thread and the watchers, and then runs
 * the loop on the calling thread until something quits it. The destructor quits the loop and joins
 * the server thread. Window calls act on one optional window and do nothing for an unknown or
 * closed label. Dialogs, URL opening and revealing items go to the recorder and never reach the
 * desktop.
 */
#include "host/platform/harness/harness_platform.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "host/platform/harness/harness_http.h"
#include "host/platform/harness/main_loop.h"
#include "host/platform/harness/push_channel.h"
#include "host/platform/harness/recorder.h"

namespace kzv::harness {
namespace {

// Reads 16 bytes from getrandom, looping over short reads and retrying on EINTR, and writes each
// byte as two lowercase hex digits, high nibble first (0xa7 becomes "a7"). The token is therefore
// 32 characters long. Any other failure throws, and the throw leaves the constructor.
std::string random_token() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes for the control token");
    }
    got += static_cast<size_t>(n);
  }
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// Answers every request with an error: the program was started without a credential store.
class NoCredentialStore : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> get(const std::string&) override { return none(); }
  Result<void> set(const std::string&, const std::string&) override { return none(); }
  Result<void> remove(const std::string&) override { return none(); }

 private:
  // All three store calls fail with this same error, so callers can always reach a store but never
  // get a value from it.
  static Error none() { return err("no credential store is available"); }
};

}  // namespace

HarnessPlatform::HarnessPlatform(HarnessOptions options)
    : options_(std::move(options)),
      loop_(std::make_shared<MainLoop>()),
      push_(std::make_unique<PushChannel>()),
      recorder_(std::make_unique<Recorder>()),
      token_(random_token()) {
  // Filling in a missing store here lets credentials() dereference options_.credentials without a
  // check.
  if (!options_.credentials) options_.credentials = std::make_unique<NoCredentialStore>();
  // Http is built only after options_ is final, because it holds this platform and reads from it.
  http_ = std::make_unique<Http>(*this);
  // Requesting port 0 gets a free port from the system, and the port actually bound is stored here
  // for the origins and the announcement.
  port_ = http_->bind(options_.port);
}

// Quitting first makes a run() on another thread return. The server is then stopped and its thread
// joined. If run() was never called there is no thread to join.
HarnessPlatform::~HarnessPlatform() {
  loop_->quit();
  stop_server(true);
}

// ordered_json keeps the keys in the order written, and dump() with no indent gives a single line.
std::string HarnessPlatform::announcement() const {
  nlohmann::ordered_json line = {{"port", port_},
                         {"assetOrigin", asset_origin()},
                         {"bridgeOrigin", bridge_origin()},
                         {"controlToken", token_}};
  return line.dump();
}

std::string HarnessPlatform::asset_origin() const {
  return "http://" + std::string(kAssetHost) + ":" + std::to_string(port_);
}

std::string HarnessPlatform::bridge_origin() const {
  return "http://" + std::string(kBridgeHost) + ":" + std::to_string(port_);
}

std::vector<std::string> HarnessPlatform::own_schemes() const { return {"http"}; }

void HarnessPlatform::start_watchers() {
  // Detached: they block in read() and sigwait() for the life of the process, holding only the
  // loop, which they keep alive.
  if (options_.stop_on_stdin_close) {
    std::thread([loop = loop_] {
      char buffer[256];
      for (;;) {
        // Input is read and thrown away until end of file (0) or an error other than EINTR. Either
        // one quits the loop.
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      loop->quit();
    }).detach();
  }
  if (options_.stop_on_sigterm) {
    std::thread([loop = loop_] {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGTERM);
      // The thread blocks SIGTERM itself as well, so sigwait can take it even if the caller did
      // not block it first.
      pthread_sigmask(SIG_BLOCK, &set, nullptr);
      int signal = 0;
      // sigwait is retried until it reports SIGTERM. No other signal is in the set.
      while (sigwait(&set, &signal) != 0) {
      }
      loop->quit();
    }).detach();
  }
}

Result<void> HarnessPlatform::run(std::function<void()> ready) {
  // exchange returns the earlier value, and running_ is never reset, so a second call fails even
  // after the first has returned.
  if (running_.exchange(true)) return err("the event loop is running already");
  // Posted before the loop runs, so it is the first work done on the loop thread. The announcement
  // is skipped if ready() quit the loop or announce_to is null.
  loop_->post([this, ready = std::move(ready)] {
    ready();
    if (loop_->quitting() || !options_.announce_to) return;
    std::fprintf(options_.announce_to, "%s\n", announcement().c_str());
    std::fflush(options_.announce_to);
  });
  server_thread_ = std::thread([this] {
    http_->listen();
    // server_done_ lets stop_server stop waiting for running() when listen() has already returned,
    // for example after failing.
    server_done_ = true;
  });
  start_watchers();
  loop_->run();
  // No join here: an idle kept-alive connection could hold the server thread for seconds. The
  // destructor joins it later.
  stop_server(false);
  return {};
}

void HarnessPlatform::stop_server(bool wait) {
  push_->close();
  if (!server_thread_.joinable()) return;
  // stop_sent_ makes http_->stop() happen once, whether run()'s end or the destructor gets here
  // first.
  if (!stop_sent_.exchange(true)) {
    // A stop that comes before the server listens is not seen by it.
    while (!http_->running() && !server_done_)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Sent only after the server reports running or its thread has ended, polling every
    // millisecond until then.
    http_->stop();
  }
  // The server thread ends once every open connection has; an idle kept-alive one holds it for
  // seconds, which the process that ends after run() need not wait for.
  if (wait) server_thread_.join();
}

void HarnessPlatform::quit() { loop_->quit(); }

void HarnessPlatform::post_to_main(std::function<void()> fn) { loop_->post(std::move(fn)); }

// Returns null when there is no window, when it is closed or when its label differs. A closed
// window stays in window_, so its label never matches again.
HarnessPlatform::Window* HarnessPlatform::live_window(const std::string& label) {
  if (!window_ || window_->closed || window_->spec.label != label) return nullptr;
  return &*window_;
}

const HarnessPlatform::Window* HarnessPlatform::live_window(const std::string& label) const {
  // Reuses the non-const lookup. The lookup changes nothing.
  return const_cast<HarnessPlatform*>(this)->live_window(label);
}

Result<void> HarnessPlatform::create_window(const platform::WindowSpec& spec,
                                            platform::WebViewHost& host) {
  // A closed window still fills window_, so a second create fails even after close().
  if (window_) return err("the harness has one window, and it exists already");
  if (spec.label.empty()) return err("a window needs a label");
  window_.emplace();
  window_->spec = spec;
  window_->host = &host;
  return {};
}

void HarnessPlatform::eval_script(const std::string& webview_label, const std::string& script) {
  if (!live_window(webview_label)) return;
  // The script goes out over the push channel only while the labelled window is live.
  push_->push(script);
}

bool HarnessPlatform::has_window(const std::string& label) const {
  return live_window(label) != nullptr;
}

void HarnessPlatform::minimize(const std::string& label) {
  if (auto* w = live_window(label)) w->minimized = true;
}

void HarnessPlatform::toggle_maximize(const std::string& label) {
  if (auto* w = live_window(label)) {
    w->maximized = !w->maximized;
    // Maximizing or restoring also clears minimized.
    w->minimized = false;
  }
}

void HarnessPlatform::close(const std::string& label) {
  auto* w = live_window(label);
  if (!w) return;
  w->closed = true;
  // It was the only window: the loop ends as it does when a desktop's last window closes.
  loop_->quit();
}

void HarnessPlatform::start_dragging(const std::string& label) {
  if (auto* w = live_window(label)) ++w->drag_starts;
}

// An unknown or closed label gets a default-constructed WindowState.
platform::WindowState HarnessPlatform::window_state(const std::string& label) const {
  platform::WindowState state;
  const Window* w = live_window(label);
  if (!w) return state;
  const auto& spec = w->spec;
  state.minimized = w->minimized;
  state.maximized = w->maximized;
  state.visible = spec.visible;
  // Focused only when the spec asked for focus and the window is not minimized.
  state.focused = spec.focus && !w->minimized;
  state.decorated = spec.decorations;
  state.resizable = spec.resizable;
  // Inner and outer sizes are both the spec's size. The scale factor of 1.0 and the light theme
  // are fixed values.
  state.inner_width = state.outer_width = static_cast<unsigned>(spec.width);
  state.inner_height = state.outer_height = static_cast<unsigned>(spec.height);
  state.scale_factor = 1.0;
  state.title = spec.title;
  state.theme = "light";
  return state;
}

std::optional<int> HarnessPlatform::message_box(const platform::MessageSpec& spec) {
  // Each dialog's answer comes from the recorder, not from a user.
  return recorder_->message_box(spec);
}

std::optional<std::string> HarnessPlatform::save_dialog(const platform::SaveSpec& spec) {
  return recorder_->save_dialog(spec);
}

std::optional<std::vector<std::string>> HarnessPlatform::open_dialog(
    const platform::OpenSpec& spec) {
  return recorder_->open_dialog(spec);
}

Result<void> HarnessPlatform::open_url(const std::string& url,
                                       const std::optional<std::string>& with) {
  // Recorded instead of launched: a test run must not start the desktop's browser.
  (void)with;
  recorder_->record_url(url);
  return {};
}

Result<void> HarnessPlatform::reveal_item(const std::string& path) {
  recorder_->record_revealed(path);
  return {};
}

std::optional<std::string> HarnessPlatform::base_folder(int number) const {
  // With no base_folder function given, every number yields nullopt.
  if (!options_.base_folder) return std::nullopt;
  return options_.base_folder(number);
}

// Never null, because the constructor fills in a missing store.
platform::CredentialStore& HarnessPlatform::credentials() { return *options_.credentials; }

}  // namespace kzv::harness
