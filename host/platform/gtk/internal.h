// State shared by the pieces of the GTK layer (window, web view, dialogs, drops). Main thread
// only, except the posting queue and the run flag.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "host/platform/gtk/gtk_platform.h"
#include "host/platform/gtk/resize_border.h"

namespace kzv::platform::gtk {

// Drag data asked of the source; answers come back in asking order.
struct DropRequest {
  GdkDragContext* context;
  DragKind purpose;
  unsigned generation;
};

// What a drag over one web view has reached; reset when it leaves or drops.
struct DropState {
  GdkDragContext* context = nullptr;  // the drag we answer ourselves
  bool entered = false;               // the enter event went out
  bool enter_asked = false;           // its paths are on their way
  bool dropping = false;
  unsigned generation = 0;            // bumps on leave, so late data of an old drag is ignored
  guint leave_source = 0;
  Position last;
  std::deque<DropRequest> requests;
};

// The Tab key handed back to the page at the end of its Tab order, and the page's control
// focused anew when the window is active again (focus.cpp).
struct FocusState {
  std::optional<uint32_t> handed_back;  // the time of the last press handed back
  GdkEvent* pending_key = nullptr;      // the copy on its way to the page
  guint hand_back_source = 0;
  guint refocus_source = 0;  // the page's control focused anew once the window is active
};

struct WindowEntry {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebViewHost* host = nullptr;
  bool resizable = true;
  // The last button press on the web view, for the window manager's move drag.
  bool button_down = false;
  guint press_button = 0;
  double press_x_root = 0, press_y_root = 0;
  guint32 press_time = 0;
  ResizeBorder resize;
  DropState drop;
  FocusState focus;
  GtkPlatform::Impl* impl = nullptr;
};

// One answer handed from the main thread to a waiting dialog thread.
template <class T>
class Slot {
 public:
  void set(T value) {
    std::lock_guard lock(mu_);
    if (done_) return;
    value_ = std::move(value);
    done_ = true;
    cv_.notify_all();
  }
  T wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  T value_{};
};

// The main thread's side of a Slot. Whoever drops the last reference without answering answers
// "nothing", so a waiter never hangs on a dialog that was destroyed or never shown.
template <class T>
class Answer {
 public:
  explicit Answer(std::shared_ptr<Slot<T>> slot) : slot_(std::move(slot)) {}
  ~Answer() { slot_->set(T{}); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  void set(T value) { slot_->set(std::move(value)); }

 private:
  std::shared_ptr<Slot<T>> slot_;
};

struct GtkPlatform::Impl {
  GtkPlatformOptions options;
  GMainLoop* loop = nullptr;
  std::atomic<bool> running{false};
  std::atomic<bool> ended{false};
  std::thread::id main_thread;

  std::mutex queue_mu;
  std::deque<std::function<void()>> queue;
  guint queue_source = 0;

  std::map<std::string, std::unique_ptr<WindowEntry>> windows;
  std::set<GtkWidget*> dialogs;  // open message boxes and file dialogs
  // The folder of the file last chosen in a file dialog during this run, where a save dialog
  // without a folder of its own starts (see save_start_location).
  std::optional<std::string> last_chosen_folder;

  WindowEntry* find(const std::string& label) const;
  WindowEntry* find(WebKitWebView* view) const;
  GtkWindow* window_of(const std::string& label) const;
  // Runs `fn` on the main thread and waits there for its answer; answers nothing at once when
  // the loop has ended or when called from the main thread itself (that would never return).
  template <class T>
  T on_main_and_wait(std::function<void(std::shared_ptr<Answer<T>>)> fn, GtkPlatform& platform) {
    if (ended.load() || std::this_thread::get_id() == main_thread) return T{};
    auto slot = std::make_shared<Slot<T>>();
    auto answer = std::make_shared<Answer<T>>(slot);
    platform.post_to_main([fn = std::move(fn), answer = std::move(answer)]() mutable {
      fn(std::move(answer));
    });
    return slot->wait();
  }
};

// web_view.cpp
Result<WebKitWebView*> make_web_view(GtkPlatform::Impl& impl, WindowEntry& entry,
                                     const WindowSpec& spec);
// drop.cpp
void connect_drop_target(WindowEntry& entry);
void cancel_drop_state(WindowEntry& entry);
// focus.cpp
void connect_focus_keeping(WindowEntry& entry);
void cancel_focus_state(WindowEntry& entry);
// dialogs.cpp
std::optional<int> show_message_box(GtkPlatform::Impl& impl, GtkPlatform& platform,
                                    const MessageSpec& spec);
std::optional<std::string> show_save_dialog(GtkPlatform::Impl& impl, GtkPlatform& platform,
                                            const SaveSpec& spec);
std::optional<std::vector<std::string>> show_open_dialog(GtkPlatform::Impl& impl,
                                                         GtkPlatform& platform,
                                                         const OpenSpec& spec);
// shell.cpp
Result<void> launch_url(const std::string& url, const std::optional<std::string>& with);
Result<void> reveal_in_file_manager(const std::string& path);

}  // namespace kzv::platform::gtk
