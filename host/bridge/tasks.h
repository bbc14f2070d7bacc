// The host's task runtime: a fixed pool of worker threads that runs the commands marked as
// tasks, so that a slow command never holds up the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kzv::bridge {

class TaskPool {
 public:
  explicit TaskPool(unsigned threads = 8);
  // Runs what is queued, then joins the workers.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues `job`; false once the pool is shutting down (the job is then not run).
  bool submit(std::function<void()> job);

  // Stops taking jobs, finishes the queued ones and joins the workers. Idempotent.
  void shutdown();

  unsigned size() const { return static_cast<unsigned>(workers_.size()); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace kzv::bridge
