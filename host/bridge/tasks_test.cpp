/*
 * Checks that TaskPool runs queued jobs on more than one worker and never on the caller's thread,
 * that shutdown drains the queue before it returns and refuses later submissions, and that a job
 * that throws leaves its worker running.
 */
#include "host/bridge/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>

namespace kzv::bridge {
namespace {

TEST(TaskPool, RunsJobsSideBySideAndFinishesTheQueueOnShutdown) {
  std::atomic<int> ran{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;
  {
    TaskPool pool(4);
    EXPECT_EQ(pool.size(), 4u);
    for (int i = 0; i < 64; ++i) {
      ASSERT_TRUE(pool.submit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++ran;
      }));
    }
    // shutdown joins the workers only once the queue is empty, so all 64 increments are in before
    // the next check.
    pool.shutdown();
    EXPECT_EQ(ran.load(), 64);  // nothing queued is lost
    EXPECT_FALSE(pool.submit([&] { ++ran; }));
    pool.shutdown();  // a second shutdown is harmless
  }
  EXPECT_EQ(ran.load(), 64);
  EXPECT_GT(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(TaskPool, AJobThatThrowsDoesNotStopItsWorker) {
  TaskPool pool(1);
  std::atomic<int> after{0};
  ASSERT_TRUE(pool.submit([] { throw std::runtime_error("boom"); }));
  ASSERT_TRUE(pool.submit([&] { ++after; }));
  pool.shutdown();
  EXPECT_EQ(after.load(), 1);
}

}  // namespace
}  // namespace kzv::bridge
