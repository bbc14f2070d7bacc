// A pool of connections to one database file: at most `max_connections` open, none kept open
// by force, waiting callers served in the order in which they asked.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/services/sql/connection.h"
#include "host/util/result.h"

namespace kzv::sql {

struct PoolOptions {
  size_t max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  // An idle connection is tested before it is handed out again: always whether its worker is
  // alive, and after this long unused also with a round trip through the worker (Connection::
  // ping). A connection given back a moment ago has just proven itself by its last statement.
  std::chrono::milliseconds ping_after_idle{1'000};
  ConnectionOptions connection;
};

class Pool;

// A connection borrowed from a pool; it goes back when the lease ends.
class Lease {
 public:
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  Lease(Lease&&) = default;
  Lease& operator=(Lease&&) = delete;
  ~Lease();
  Connection* operator->() const { return conn_.get(); }
  Connection& operator*() const { return *conn_; }

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the pool and its first connection; a failure to connect fails the open.
  static Result<std::shared_ptr<Pool>> open(std::string file, PoolOptions options);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A free connection: an idle one (tested first), a new one while there is room, or the next
  // one released, within the acquire timeout.
  Result<Lease> acquire();

  // An idle connection that needs no test, at once, when nobody is waiting; nothing otherwise
  // (acquire() then does what it takes). Never blocks.
  std::optional<Lease> try_acquire();

  // Hands out nothing more, fails the waiting callers, closes idle connections at once and the
  // ones in use as they come back; returns when all are closed.
  void close();

  bool closed() const;
  size_t size() const;  // open connections, in use or idle
  size_t idle() const;
  size_t waiting() const;  // callers queued for a connection
  const std::string& file() const { return file_; }

 private:
  friend class Lease;
  struct Waiter;
  using Clock = Connection::Clock;

  Pool(std::string file, PoolOptions options);
  void release(std::unique_ptr<Connection> conn);
  Result<Lease> open_new();
  bool expired(const Connection& conn, Clock::time_point now) const;
  bool passes_test(Connection& conn) const;
  // Lets the first waiter open a connection of its own when a place has come free.
  void offer_place(std::unique_lock<std::mutex>& lock);
  void discard(std::unique_ptr<Connection> conn, std::unique_lock<std::mutex>& lock);
  void reap();

  const std::string file_;
  const PoolOptions options_;

  mutable std::mutex mutex_;
  std::condition_variable shrunk_;  // size_ went down
  std::condition_variable reaper_cv_;
  Clock::time_point reaper_wake_ = Clock::time_point::max();  // when the reaper looks next
  std::vector<std::unique_ptr<Connection>> idle_;  // back: most recently used
  std::deque<std::shared_ptr<Waiter>> waiters_;
  size_t size_ = 0;
  bool closed_ = false;
  std::thread reaper_;
};

}  // namespace kzv::sql
