/*
 * An in-memory platform for tests. Window calls change a label-keyed table, and scripts sent to a
 * web view are recorded. Dialogs pop answers queued beforehand and record what they were shown.
 * URL opening is recorded or fails with a set text. post_to_main queues jobs that run() or pump()
 * runs one by one outside the queue lock. Folders live under a temporary root that the constructor
 * makes and the destructor removes.
 */
#include "host/platform/fake/fake_platform.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kzv::platform {

namespace stdfs = std::filesystem;

// --- credentials ---

Result<std::optional<std::string>> FakeCredentialStore::get(const std::string& name) {
  // Any non-empty failure_ makes every credential operation fail with that text.
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return err(failure_);
  auto it = entries_.find(name);
  // An unknown name is not an error: it yields an empty optional.
  if (it == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(it->second);
}

Result<void> FakeCredentialStore::set(const std::string& name, const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return err(failure_);
  entries_[name] = secret;
  return {};
}

Result<void> FakeCredentialStore::remove(const std::string& name) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return err(failure_);
  // Erasing an absent name still succeeds.
  entries_.erase(name);
  return {};
}

void FakeCredentialStore::fail_with(std::string text) {
  std::lock_guard lock(mutex_);
  // An empty text switches the failure off again, since every operation tests !failure_.empty().
  failure_ = std::move(text);
}

std::map<std::string, std::string> FakeCredentialStore::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// --- platform ---

FakePlatform::FakePlatform() : FakePlatform(Options{}) {}

FakePlatform::FakePlatform(Options options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {
  // mkdtemp replaces the XXXXXX in place in the buffer; if it fails, construction throws.
  std::string pattern = (stdfs::temp_directory_path() / "kzv-fake-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  root_ = pattern;
  for (int n = kAudio; n <= kTemplate; ++n) {
    // The application folders are left for the code under test.
    if (n >= kAppConfig && n <= kAppLog) continue;
    // The kData and kLocalData numbers share the "data" folder, which create_directories accepts
    // twice.
    if (auto folder = base_folder(n)) stdfs::create_directories(*folder);
  }
}

FakePlatform::~FakePlatform() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing if removal fails.
  stdfs::remove_all(root_, ec);
}

Result<void> FakePlatform::run(std::function<void()> ready) {
  // ready runs before the first wait, so it can post jobs or call quit.
  if (ready) ready();
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(queue_mutex_);
      queue_cv_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      // quit_ is tested before the queue, so jobs still queued when quit is called are left unrun.
      if (quit_) return {};
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // The job runs with the lock released, so it may post_to_main or quit without deadlocking.
    job();
  }
}

void FakePlatform::quit() {
  {
    std::lock_guard lock(queue_mutex_);
    quit_ = true;
  }
  queue_cv_.notify_all();
}

void FakePlatform::post_to_main(std::function<void()> fn) {
  {
    std::lock_guard lock(queue_mutex_);
    queue_.push_back(std::move(fn));
  }
  queue_cv_.notify_all();
}

void FakePlatform::stay_awake(std::chrono::microseconds watch) {
  std::lock_guard lock(queue_mutex_);
  // Records the watch and whether the caller was the constructing thread.
  awake_calls_.emplace_back(watch, is_main_thread());
}

std::vector<std::pair<std::chrono::microseconds, bool>> FakePlatform::awake_calls() const {
  std::lock_guard lock(queue_mutex_);
  return awake_calls_;
}

// Runs jobs until the queue is empty, including ones that running jobs post, and returns how many
// ran. It never waits.
size_t FakePlatform::pump() {
  size_t ran = 0;
  while (true) {
    std::function<void()> job;
    {
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return ran;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
    ++ran;
  }
}

// Alternates draining the queue and checking done, sleeping until a job is posted. At the deadline
// it drains once more and gives done's final answer. Example: a worker thread that posts the
// answering job wakes the wait, and the next pump runs it.
bool FakePlatform::pump_until(const std::function<bool()>& done,
                              std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    pump();
    if (done()) return true;
    std::unique_lock lock(queue_mutex_);
    if (!queue_cv_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) {
      lock.unlock();
      pump();
      return done();
    }
  }
}

Result<void> FakePlatform::create_window(const WindowSpec& spec, WebViewHost& host) {
  // Labels are unique: a second window with the same label fails.
  if (windows_.count(spec.label)) return err("a window labelled " + spec.label + " exists");
  Window w;
  w.spec = spec;
  w.host = &host;
  w.state.title = spec.title;
  w.state.visible = spec.visible;
  w.state.focused = spec.focus;
  w.state.decorated = spec.decorations;
  w.state.resizable = spec.resizable;
  // Inner and outer sizes both start at the spec's size.
  w.state.inner_width = w.state.outer_width = static_cast<unsigned>(spec.width);
  w.state.inner_height = w.state.outer_height = static_cast<unsigned>(spec.height);
  w.state.theme = "light";
  windows_.emplace(spec.label, std::move(w));
  return {};
}

void FakePlatform::add_window(const std::string& label, WindowState state) {
  Window w;
  w.spec.label = label;
  w.state = std::move(state);
  // Unlike create_window, this replaces an existing label, and it leaves host unset.
  windows_[label] = std::move(w);
}

void FakePlatform::eval_script(const std::string& webview_label, const std::string& script) {
  if (!windows_.count(webview_label)) return;  // a web view that is gone runs nothing
  scripts_[webview_label].push_back(script);
}

bool FakePlatform::has_window(const std::string& label) const { return windows_.count(label) > 0; }

void FakePlatform::minimize(const std::string& label) {
  if (auto it = windows_.find(label); it != windows_.end()) it->second.state.minimized = true;
}

void FakePlatform::toggle_maximize(const std::string& label) {
  if (auto it = windows_.find(label); it != windows_.end())
    it->second.state.maximized = !it->second.state.maximized;
}

void FakePlatform::close(const std::string& label) {
  // Only an existing window counts as closed. An empty table quits even when the label was
  // unknown, so closing anything with no windows open ends run().
  if (windows_.erase(label)) ++close_count_;
  if (windows_.empty()) quit();
}

void FakePlatform::start_dragging(const std::string& label) {
  if (auto it = windows_.find(label); it != windows_.end()) ++it->second.drags;
}

WindowState FakePlatform::window_state(const std::string& label) const {
  auto it = windows_.find(label);
  // An unknown label gives a default WindowState instead of failing.
  return it == windows_.end() ? WindowState{} : it->second.state;
}

void FakePlatform::set_window_state(const std::string& label, WindowState state) {
  if (auto it = windows_.find(label); it != windows_.end()) it->second.state = std::move(state);
}

const WindowSpec* FakePlatform::window_spec(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second.spec;
}

WebViewHost* FakePlatform::web_view_host(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.host;
}

int FakePlatform::drag_count(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? 0 : it->second.drags;
}

std::vector<std::string> FakePlatform::scripts(const std::string& webview_label) const {
  auto it = scripts_.find(webview_label);
  return it == scripts_.end() ? std::vector<std::string>{} : it->second;
}

// Returns the recorded scripts and forgets them, so the next call sees only newer ones.
std::vector<std::string> FakePlatform::take_scripts(const std::string& webview_label) {
  auto out = scripts(webview_label);
  scripts_.erase(webview_label);
  return out;
}

std::optional<int> FakePlatform::message_box(const MessageSpec& spec) {
  std::lock_guard lock(dialog_mutex_);
  messages_.push_back(spec);
  // Answers are used first in, first out. With none queued, the dialog acts as dismissed and
  // returns nothing, and the spec is still recorded.
  if (message_answers_.empty()) return std::nullopt;
  auto answer = message_answers_.front();
  message_answers_.pop_front();
  return answer;
}

std::optional<std::string> FakePlatform::save_dialog(const SaveSpec& spec) {
  std::lock_guard lock(dialog_mutex_);
  saves_.push_back(spec);
  if (save_answers_.empty()) return std::nullopt;
  auto answer = save_answers_.front();
  save_answers_.pop_front();
  return answer;
}

std::optional<std::vector<std::string>> FakePlatform::open_dialog(const OpenSpec& spec) {
  std::lock_guard lock(dialog_mutex_);
  opens_.push_back(spec);
  if (open_answers_.empty()) return std::nullopt;
  auto answer = open_answers_.front();
  open_answers_.pop_front();
  return answer;
}

void FakePlatform::answer_message(std::optional<int> pressed) {
  std::lock_guard lock(dialog_mutex_);
  message_answers_.push_back(pressed);
}

void FakePlatform::answer_save(std::optional<std::string> path) {
  std::lock_guard lock(dialog_mutex_);
  save_answers_.push_back(std::move(path));
}

void FakePlatform::answer_open(std::optional<std::vector<std::string>> paths) {
  std::lock_guard lock(dialog_mutex_);
  open_answers_.push_back(std::move(paths));
}

std::vector<MessageSpec> FakePlatform::messages_shown() const {
  std::lock_guard lock(dialog_mutex_);
  return messages_;
}

std::vector<SaveSpec> FakePlatform::saves_shown() const {
  std::lock_guard lock(dialog_mutex_);
  return saves_;
}

std::vector<OpenSpec> FakePlatform::opens_shown() const {
  std::lock_guard lock(dialog_mutex_);
  return opens_;
}

Result<void> FakePlatform::open_url(const std::string& url,
                                    const std::optional<std::string>& with) {
  std::lock_guard lock(dialog_mutex_);
  // open_url and reveal_item share one failure text, so fail_open_url makes both fail.
  if (!open_failure_.empty()) return err(open_failure_);
  opened_.push_back({url, with});
  return {};
}

Result<void> FakePlatform::reveal_item(const std::string& path) {
  std::lock_guard lock(dialog_mutex_);
  if (!open_failure_.empty()) return err(open_failure_);
  revealed_.push_back(path);
  return {};
}

std::vector<FakePlatform::OpenedUrl> FakePlatform::opened_urls() const {
  std::lock_guard lock(dialog_mutex_);
  return opened_;
}

std::vector<std::string> FakePlatform::revealed_items() const {
  std::lock_guard lock(dialog_mutex_);
  return revealed_;
}

void FakePlatform::fail_open_url(std::string text) {
  std::lock_guard lock(dialog_mutex_);
  open_failure_ = std::move(text);
}

std::optional<std::string> FakePlatform::base_folder(int number) const {
  const stdfs::path root = root_;
  const std::string& id = options_.identifier;
  // Numbers outside the listed cases have no folder. Data and local data share one path, as do app
  // data and app local data. The log folder sits under data/<identifier>/logs, and home is the
  // root itself.
  switch (number) {
    case kAudio: return (root / "Music").string();
    case kCache: return (root / "cache").string();
    case kConfig: return (root / "config").string();
    case kData: return (root / "data").string();
    case kLocalData: return (root / "data").string();
    case kDocument: return (root / "Documents").string();
    case kDownload: return (root / "Downloads").string();
    case kPicture: return (root / "Pictures").string();
    case kPublic: return (root / "Public").string();
    case kVideo: return (root / "Videos").string();
    case kResource: return (root / "resources").string();
    case kTemp: return (root / "tmp").string();
    case kAppConfig: return (root / "config" / id).string();
    case kAppData: return (root / "data" / id).string();
    case kAppLocalData: return (root / "data" / id).string();
    case kAppCache: return (root / "cache" / id).string();
    case kAppLog: return (root / "data" / id / "logs").string();
    case kDesktop: return (root / "Desktop").string();
    case kExecutable: return (root / "bin").string();
    case kFont: return (root / "fonts").string();
    case kHome: return root.string();
    case kRuntime: return (root / "run").string();
    case kTemplate: return (root / "Templates").string();
    default: return std::nullopt;
  }
}

}  // namespace kzv::platform
