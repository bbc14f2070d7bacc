/*
 * A closure queue guarded by a mutex. post() appends work unless the loop is quitting. run() takes
 * one closure at a time and calls it outside the lock. quit() makes run() return and drops any
 * queued work.
 */
#include "host/platform/harness/main_loop.h"

namespace kzv::harness {

void MainLoop::post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (quit_) return;
    queue_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void MainLoop::run() {
  // Work left over at quit is destroyed outside the lock: its closures may post.
  std::deque<std::function<void()>> dropped;
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quit_ || !queue_.empty(); });
      if (quit_) {
        dropped.swap(queue_);
        break;
      }
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // Calling outside the lock lets the closure post more work without deadlocking.
    next();
  }
}

void MainLoop::quit() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

bool MainLoop::quitting() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

}  // namespace kzv::harness
