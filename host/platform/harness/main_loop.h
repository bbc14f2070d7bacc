// The harness's main thread: a queue of work items run in posting order until quit() is called.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace kzv::harness {

class MainLoop {
 public:
  // Thread-safe. Work posted after quit() is dropped: nothing runs it any more.
  void post(std::function<void()> fn);
  // Runs work on the calling thread until quit(); returns at once when quit() came first.
  void run();
  // Thread-safe; the item running now finishes, the rest of the queue is dropped.
  void quit();
  bool quitting() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool quit_ = false;
};

}  // namespace kzv::harness
