// A blocking first-in-first-out queue with a fixed capacity that can be closed. It carries the
// requests to a connection's worker and the rows back from it.
//
// A reader that finds the queue empty first watches it for a short while before it goes to
// sleep (host/util/spin.h): a statement takes tens of microseconds, about as long as waking a
// sleeping thread costs on a busy machine, so for one statement after another the brief watch
// halves the time a command takes. The watch is bounded, so an idle connection costs no
// processor time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "host/util/spin.h"

namespace kzv::sql {

template <class T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity,
                        std::chrono::microseconds watch = std::chrono::microseconds(0))
      : capacity_(capacity < 1 ? 1 : capacity), watch_(watch) {}

  // Waits while the queue is full; false (and `item` dropped) once the queue is closed.
  bool push(T item) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(std::move(item));
    ready_.store(true, std::memory_order_release);
    lock.unlock();
    not_empty_.notify_one();
    return true;
  }

  // Waits for an item; nothing once the queue is closed and drained.
  std::optional<T> pop() {
    watch();
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    ready_.store(!items_.empty() || closed_, std::memory_order_release);
    lock.unlock();
    not_full_.notify_one();
    return item;
  }

  // Refuses further pushes; items already queued can still be popped.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      ready_.store(true, std::memory_order_release);
    }
    not_full_.notify_all();
    not_empty_.notify_all();
  }

  // Closes and hands back what was still queued.
  std::deque<T> close_and_drain() {
    std::deque<T> rest;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      ready_.store(true, std::memory_order_release);
      rest.swap(items_);
    }
    not_full_.notify_all();
    not_empty_.notify_all();
    return rest;
  }

  size_t capacity() const { return capacity_; }

 private:
  // Waits, without sleeping, up to the watch time for an item or the close.
  void watch() const {
    watch_for(watch_, [this] { return ready_.load(std::memory_order_acquire); });
  }

  const size_t capacity_;
  const std::chrono::microseconds watch_;
  std::atomic<bool> ready_{false};  // an item is queued, or the queue is closed
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace kzv::sql
