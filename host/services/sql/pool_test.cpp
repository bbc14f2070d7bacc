/*
 * Exercises Pool against a real database file in a temporary directory. The tests cover the
 * connection limit, first-come service of waiters, the acquire timeout, close, idle and lifetime
 * retirement, crashed workers and failed connects. Blocking is observed through waiting(), size()
 * and idle(): eventually() polls until a caller has queued, and short sleeps show that a thread
 * stays blocked.
 */
#include "host/services/sql/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include "host/services/sql/errors.h"
#include "host/services/sql/test_support.h"
#include "host/testing/eventually.h"

namespace kzv::sql {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

using kzv::testing::eventually;

class PoolTest : public ::testing::Test {
 protected:
  // Creates the file only if it is missing. After a failed open it records the failure and returns
  // null.
  std::shared_ptr<Pool> open(PoolOptions options = {}) {
    const std::string file = dir_ / "p.db";
    if (!std::filesystem::exists(file)) {
      EXPECT_TRUE(create_database(file).ok());
    }
    auto pool = Pool::open(file, options);
    EXPECT_TRUE(pool.ok()) << pool.error();
    return pool.ok() ? *pool : nullptr;
  }
  TempDir dir_;
};

TEST_F(PoolTest, OpensItsFirstConnectionAtOnce) {
  auto pool = open();
  EXPECT_EQ(pool->size(), 1u);
  EXPECT_EQ(pool->idle(), 1u);
}

TEST_F(PoolTest, TenRunAtOnceAndAnEleventhWaitsForAFreeConnection) {
  auto pool = open();
  std::mutex m;
  std::condition_variable cv;
  int inside = 0, most_inside = 0;
  bool let_go = false;
  std::vector<std::thread> callers;
  // Each caller keeps its connection inside run until let_go, so inside can reach ten only with
  // ten connections open at once.
  for (int i = 0; i < 10; ++i) {
    callers.emplace_back([&] {
      auto lease = pool->acquire();
      ASSERT_TRUE(lease.ok()) << lease.error();
      auto ran = (*lease)->run([&](sqlite3*) {
        std::unique_lock lock(m);
        most_inside = std::max(most_inside, ++inside);
        cv.notify_all();
        cv.wait(lock, [&] { return let_go; });
        --inside;
      });
      EXPECT_TRUE(ran.ok());
    });
  }
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return inside == 10; }))
        << "only " << inside << " statements ran at once";
  }
  EXPECT_EQ(pool->size(), 10u);

  std::atomic<bool> eleventh_done{false};
  std::thread eleventh([&] {
    auto lease = pool->acquire();
    EXPECT_TRUE(lease.ok());
    eleventh_done = true;
  });
  // Waiting until waiting() is one makes sure the eleventh has queued and is not still on its way.
  // The sleep then shows it stays blocked.
  ASSERT_TRUE(eventually([&] { return pool->waiting() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(eleventh_done);
  EXPECT_EQ(pool->size(), 10u);

  {
    std::lock_guard lock(m);
    let_go = true;
  }
  cv.notify_all();
  // Releasing the ten hands one of their connections to the queued eleventh, so no further
  // connection opens and size stays ten.
  for (auto& t : callers) t.join();
  eleventh.join();
  EXPECT_TRUE(eleventh_done);
  EXPECT_EQ(most_inside, 10);
  EXPECT_EQ(pool->size(), 10u);
}

TEST_F(PoolTest, WaitersAreServedInArrivalOrder) {
  PoolOptions options;
  options.max_connections = 1;
  auto pool = open(options);
  std::optional<Lease> held(testing::take(pool));

  // Each waiter records itself while it holds the one connection, then hands it on.
  std::mutex m;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int id = 0; id < 5; ++id) {
    waiters.emplace_back([&, id] {
      auto lease = pool->acquire();
      ASSERT_TRUE(lease.ok()) << lease.error();
      std::lock_guard lock(m);
      order.push_back(id);
    });
    // Each thread starts only after the previous one has queued, so the ids give the arrival
    // order.
    ASSERT_TRUE(eventually([&] { return pool->waiting() == static_cast<size_t>(id) + 1; }));
  }
  // The held connection goes to waiter 0. Each lease ends after its lock_guard, so the id is
  // recorded before the connection moves on.
  held.reset();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(PoolTest, AcquireGivesUpAfterTheTimeout) {
  PoolOptions options;
  options.max_connections = 1;
  options.acquire_timeout = 150ms;
  auto pool = open(options);
  std::optional<Lease> held(testing::take(pool));

  const auto start = std::chrono::steady_clock::now();
  auto late = pool->acquire();
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), kPoolTimedOut);
  // Between 150 ms and 3 s: the wait keeps its deadline without hanging.
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 3s);
  // The caller that timed out took itself off the queue.
  EXPECT_EQ(pool->waiting(), 0u);

  // The connection given back afterwards goes to the idle list, not to the caller that left.
  held.reset();
  EXPECT_EQ(pool->idle(), 1u);
  EXPECT_TRUE(pool->acquire().ok());
}

TEST_F(PoolTest, CloseFailsWaitersAndWaitsForConnectionsInUse) {
  PoolOptions options;
  options.max_connections = 1;
  auto pool = open(options);
  std::optional<Lease> held(testing::take(pool));

  std::optional<std::string> waiter_error;
  std::thread waiter([&] {
    auto lease = pool->acquire();
    waiter_error = lease.ok() ? "served" : lease.error();
  });
  ASSERT_TRUE(eventually([&] { return pool->waiting() == 1; }));

  std::atomic<bool> closed{false};
  std::thread closer([&] {
    pool->close();
    closed = true;
  });
  waiter.join();
  EXPECT_EQ(waiter_error, std::string(kClosedPool));
  // The waiter has already failed while close still waits for the held connection.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(closed) << "close returned while a connection was still in use";
  // The statement in progress still finishes on its connection.
  EXPECT_TRUE((*held)->execute("CREATE TABLE t (x)", json::array()).ok());
  held.reset();
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(pool->size(), 0u);

  auto after = pool->acquire();
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), kClosedPool);
  pool->close();  // a second close is done at once
}

TEST_F(PoolTest, IdleConnectionsAreClosedAfterTheIdleTimeout) {
  PoolOptions options;
  options.idle_timeout = 80ms;
  auto pool = open(options);
  EXPECT_EQ(pool->size(), 1u);
  // Nothing holds the first connection, so the reaper closes it after about 80 ms.
  EXPECT_TRUE(eventually([&] { return pool->size() == 0; }));
  // An empty pool opens a fresh connection on demand.
  auto lease = pool->acquire();
  ASSERT_TRUE(lease.ok()) << lease.error();
  EXPECT_EQ(pool->size(), 1u);
}

TEST_F(PoolTest, ConnectionsAreRetiredAfterTheirLifetime) {
  PoolOptions options;
  options.max_lifetime = 300ms;
  auto pool = open(options);
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    std::this_thread::sleep_for(350ms);
    // A connection in use is never reaped, even past its lifetime.
    EXPECT_EQ(pool->size(), 1u);
  }
  // Given back past its lifetime, the connection is closed rather than kept.
  EXPECT_EQ(pool->size(), 0u);
  { auto lease = pool->acquire(); }
  EXPECT_EQ(pool->idle(), 1u);
  EXPECT_TRUE(eventually([&] { return pool->size() == 0; }));
}

TEST_F(PoolTest, ACrashedWorkerAnswersWithItsTextAndIsNotReused) {
  auto pool = open();
  {
    auto lease = pool->acquire();
    ASSERT_TRUE(lease.ok());
    // An exception thrown inside run marks the worker as crashed.
    auto crashed = (*lease)->run([](sqlite3*) { throw std::runtime_error("worker fault"); });
    ASSERT_FALSE(crashed.ok());
    EXPECT_EQ(crashed.error(), kWorkerCrashed);
    auto after = (*lease)->execute("SELECT 1", json::array());
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), kWorkerCrashed);
  }
  // A crashed connection is closed on return rather than kept idle.
  EXPECT_EQ(pool->size(), 0u);
  auto lease = pool->acquire();
  ASSERT_TRUE(lease.ok());
  EXPECT_TRUE((*lease)->execute("SELECT 1", json::array()).ok());
}

TEST_F(PoolTest, AFailedConnectDoesNotLoseItsPlace) {
  PoolOptions options;
  options.max_connections = 2;
  auto pool = open(options);
  std::optional<Lease> held(testing::take(pool));
  // With the file gone, the second connect fails, while the held connection still has the file
  // open.
  std::filesystem::remove(dir_ / "p.db");
  auto second = pool->acquire();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "error returned from database: (code: 14) unable to open database file");
  // The failed connect gave back the place it had reserved, so only the held connection is
  // counted.
  EXPECT_EQ(pool->size(), 1u);
  held.reset();
  // The released connection went idle moments ago, so it is handed out again without a ping.
  EXPECT_TRUE(pool->acquire().ok());
}

}  // namespace
}  // namespace kzv::sql
