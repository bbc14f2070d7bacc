// The pool table's readers-writer lock. A waiting writer holds back readers that arrive after
// it, so a load is not starved by a steady stream of statements; the standard shared_mutex on
// this platform makes no such promise.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace kzv::sql {

class WriterFirstLock {
 public:
  void lock_shared() {
    std::unique_lock lock(mutex_);
    readers_cv_.wait(lock, [&] { return !writing_ && writers_waiting_ == 0; });
    ++readers_;
  }
  // Shared, but only if that needs no waiting; a waiting writer comes first.
  bool try_lock_shared() {
    std::lock_guard lock(mutex_);
    if (writing_ || writers_waiting_ > 0) return false;
    ++readers_;
    return true;
  }
  void unlock_shared() {
    std::unique_lock lock(mutex_);
    if (--readers_ == 0 && writers_waiting_ > 0) {
      lock.unlock();
      writers_cv_.notify_one();
    }
  }
  void lock() {
    std::unique_lock lock(mutex_);
    ++writers_waiting_;
    writers_cv_.wait(lock, [&] { return !writing_ && readers_ == 0; });
    --writers_waiting_;
    writing_ = true;
  }
  void unlock() {
    {
      std::lock_guard lock(mutex_);
      writing_ = false;
    }
    writers_cv_.notify_one();
    readers_cv_.notify_all();
  }

  size_t writers_waiting() const {
    std::lock_guard lock(mutex_);
    return writers_waiting_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable readers_cv_, writers_cv_;
  size_t readers_ = 0;
  size_t writers_waiting_ = 0;
  bool writing_ = false;
};

}  // namespace kzv::sql
