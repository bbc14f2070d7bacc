#include "host/bridge/tasks.h"

namespace kzv::bridge {

TaskPool::TaskPool(unsigned threads) {
  if (threads == 0) threads = 1;
  workers_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() { shutdown(); }

bool TaskPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

void TaskPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : workers_) {
    if (!t.joinable()) continue;
    // A job that shuts the pool down cannot wait for its own thread.
    if (t.get_id() == std::this_thread::get_id()) t.detach();
    else t.join();
  }
  workers_.clear();
}

void TaskPool::work() {
  while (true) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Jobs report their own failures; one that throws anyway must not end the process.
    try {
      job();
    } catch (...) {
    }
  }
}

}  // namespace kzv::bridge
