/*
 * Hands out connections to one database file under a single mutex. acquire takes the most recently
 * used idle connection, opens a new one while size_ is under max_connections, or queues a Waiter.
 * A Lease's destructor calls release, which passes the connection to the oldest waiter, parks it
 * idle or closes it. size_ counts open connections plus places reserved for a connect in progress,
 * so every path that closes or fails one lowers it, offers the freed place to the queue and
 * signals shrunk_. A reaper thread retires idle connections at their deadlines, and close() waits
 * on shrunk_ for size_ to reach zero.
 */
#include "host/services/sql/pool.h"

#include <algorithm>
#include <system_error>

#include "host/services/sql/errors.h"

namespace kzv::sql {

// Queued by acquire. A release sets conn, offer_place sets place, or close sets closed, each under
// mutex_ and only after removing the waiter from waiters_.
struct Pool::Waiter {
  std::condition_variable cv;
  std::unique_ptr<Connection> conn;  // handed over by a release
  bool place = false;                // may open a connection of its own; size_ counts it
  bool closed = false;
};

// A moved-from lease holds no connection and gives nothing back.
Lease::~Lease() {
  if (conn_) pool_->release(std::move(conn_));
}

Pool::Pool(std::string file, PoolOptions options)
    : file_(std::move(file)), options_(std::move(options)) {}

Result<std::shared_ptr<Pool>> Pool::open(std::string file, PoolOptions options) {
  // Built with new because the constructor is private; the shared_ptr is what later
  // shared_from_this calls rely on.
  std::shared_ptr<Pool> pool(new Pool(std::move(file), std::move(options)));
  auto first = Connection::open(pool->file_, pool->options_.connection);
  // No reaper has started yet, so the destructor's close() finds nothing to join and no count to
  // wait for.
  if (!first) return std::move(first).take_error();
  (*first)->idle_since = Clock::now();
  pool->idle_.push_back(std::move(*first));
  pool->size_ = 1;
  try {
    // The reaper only gets a raw pointer; the destructor's close() joins it, so it never outlives
    // the pool.
    pool->reaper_ = std::thread([p = pool.get()] { p->reap(); });
  } catch (const std::system_error& e) {
    // close() closes the first connection and counts it down before the error returns.
    pool->close();
    return err(communication_error(e.code().message()));
  }
  return pool;
}

Pool::~Pool() { close(); }

// With the defaults, a connection counts as expired once it has been idle for 10 minutes or open
// for 30 minutes, whichever comes first.
bool Pool::expired(const Connection& conn, Clock::time_point now) const {
  return now - conn.created() >= options_.max_lifetime ||
         now - conn.idle_since >= options_.idle_timeout;
}

bool Pool::passes_test(Connection& conn) const {
  if (conn.crashed()) return false;
  // A connection that went idle less than ping_after_idle ago (1 s by default) is handed out
  // without a round trip.
  if (Clock::now() - conn.idle_since < options_.ping_after_idle) return true;
  return conn.ping().ok();
}

// Each place raises size_ at once, so the woken waiter owns it and calls open_new, which lowers
// size_ again if the connect fails.
void Pool::offer_place(std::unique_lock<std::mutex>&) {
  while (!waiters_.empty() && size_ < options_.max_connections) {
    auto waiter = std::move(waiters_.front());
    waiters_.pop_front();
    ++size_;
    waiter->place = true;
    waiter->cv.notify_one();
  }
}

void Pool::discard(std::unique_ptr<Connection> conn, std::unique_lock<std::mutex>& lock) {
  // The close runs unlocked so other callers are not blocked. size_ drops only afterwards, so
  // close() cannot see zero while the connection is still open.
  lock.unlock();
  conn->close();
  conn.reset();
  lock.lock();
  --size_;
  offer_place(lock);
  shrunk_.notify_all();
}

// The caller has already counted this connection in size_. The connect itself runs without the
// lock.
Result<Lease> Pool::open_new() {
  auto conn = Connection::open(file_, options_.connection);
  std::unique_lock lock(mutex_);
  if (!conn) {
    --size_;
    offer_place(lock);
    shrunk_.notify_all();
    return std::move(conn).take_error();
  }
  // A close during the connect has already failed the waiters. The new connection is closed again
  // and its place given back, so close() can finish.
  if (closed_) {
    discard(std::move(*conn), lock);
    return err(std::string(kClosedPool));
  }
  return Lease(shared_from_this(), std::move(*conn));
}

Result<Lease> Pool::acquire() {
  const auto deadline = Clock::now() + options_.acquire_timeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (closed_) return err(std::string(kClosedPool));
    // Callers already waiting come first; a newcomer queues behind them.
    if (!waiters_.empty()) break;
    if (!idle_.empty()) {
      // The back of idle_ is the most recently used connection.
      auto conn = std::move(idle_.back());
      idle_.pop_back();
      if (expired(*conn, Clock::now())) {
        discard(std::move(conn), lock);
        continue;
      }
      // The test may ping through the worker, so it runs unlocked. The connection is already out
      // of idle_ and still counted, so nobody else can take it.
      lock.unlock();
      if (passes_test(*conn)) return Lease(shared_from_this(), std::move(conn));
      lock.lock();
      discard(std::move(conn), lock);
      continue;
    }
    // The place is reserved under the lock before the unlocked connect, so concurrent callers
    // cannot go past max_connections.
    if (size_ < options_.max_connections) {
      ++size_;
      lock.unlock();
      return open_new();
    }
    break;
  }
  auto waiter = std::make_shared<Waiter>();
  waiters_.push_back(waiter);
  // The deadline counts from entry to acquire, so time spent discarding or testing connections is
  // part of the timeout.
  const bool served = waiter->cv.wait_until(
      lock, deadline, [&] { return waiter->conn || waiter->place || waiter->closed; });
  if (!served) {
    // A timed-out waiter was never served, so it is still queued. It must be removed, or a later
    // release would hand a connection to a caller that has left.
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), waiter));
    return err(std::string(kPoolTimedOut));
  }
  if (waiter->closed) return err(std::string(kClosedPool));
  if (waiter->conn) return Lease(shared_from_this(), std::move(waiter->conn));
  lock.unlock();
  // With a place, size_ already counts this connection; open_new only connects it.
  return open_new();
}

std::optional<Lease> Pool::try_acquire() {
  std::unique_lock lock(mutex_);
  // Returns nothing instead of queueing, and never pings. It refuses any connection that acquire
  // would discard or test with a round trip.
  if (closed_ || !waiters_.empty() || idle_.empty()) return std::nullopt;
  const Connection& conn = *idle_.back();
  const auto now = Clock::now();
  if (conn.crashed() || expired(conn, now) || now - conn.idle_since >= options_.ping_after_idle) {
    return std::nullopt;
  }
  // The connection is taken out only now; every refusal above leaves idle_ unchanged.
  auto taken = std::move(idle_.back());
  idle_.pop_back();
  return Lease(shared_from_this(), std::move(taken));
}

void Pool::release(std::unique_ptr<Connection> conn) {
  std::unique_lock lock(mutex_);
  const auto now = Clock::now();
  // With the default 30-minute lifetime, a connection created 31 minutes ago is closed on return
  // even though it was just in use.
  if (closed_ || conn->crashed() || now - conn->created() >= options_.max_lifetime) {
    if (conn->on_worker_thread()) {
      // A statement that finished on the worker gives its connection back from there; closing
      // it means waiting for that very thread, so a helper thread closes it instead.
      lock.unlock();
      auto self = shared_from_this();
      // Ownership passes to the helper thread, and self keeps the pool alive until the helper runs
      // discard.
      Connection* raw = conn.release();
      try {
        std::thread([self, raw] {
          std::unique_lock helper_lock(self->mutex_);
          self->discard(std::unique_ptr<Connection>(raw), helper_lock);
        }).detach();
      } catch (const std::system_error&) {
        // No thread to close it: the connection stays open until the process ends, but the
        // pool no longer counts it, so a close does not wait for it forever.
        lock.lock();
        --size_;
        offer_place(lock);
        shrunk_.notify_all();
      }
      return;
    }
    discard(std::move(conn), lock);
    return;
  }
  if (!waiters_.empty()) {
    auto waiter = std::move(waiters_.front());
    waiters_.pop_front();
    waiter->conn = std::move(conn);
    waiter->cv.notify_one();
    return;
  }
  conn->idle_since = now;
  // Example: idle_timeout is 10 minutes and the connection was created 25 minutes ago under a
  // 30-minute lifetime. Then due is 5 minutes away, at the end of the lifetime.
  const auto due = std::min(now + options_.idle_timeout, conn->created() + options_.max_lifetime);
  idle_.push_back(std::move(conn));
  // The reaper sleeps until the earliest deadline it knows; wake it only for an earlier one.
  if (due < reaper_wake_) {
    reaper_wake_ = due;
    reaper_cv_.notify_one();
  }
}

// Runs on reaper_ until closed_. It looks only at idle connections, so a connection in use past
// its lifetime is retired by release instead.
void Pool::reap() {
  std::unique_lock lock(mutex_);
  while (!closed_) {
    const auto now = Clock::now();
    std::vector<std::unique_ptr<Connection>> expired_conns;
    auto next = Clock::time_point::max();
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (expired(**it, now)) {
        expired_conns.push_back(std::move(*it));
        it = idle_.erase(it);
      } else {
        // next becomes the earliest idle or lifetime deadline among the connections that stay.
        next = std::min({next, (*it)->idle_since + options_.idle_timeout,
                         (*it)->created() + options_.max_lifetime});
        ++it;
      }
    }
    if (!expired_conns.empty()) {
      lock.unlock();
      for (auto& conn : expired_conns) conn->close();
      const size_t n = expired_conns.size();
      expired_conns.clear();
      lock.lock();
      size_ -= n;
      offer_place(lock);
      shrunk_.notify_all();
      // Rescans because idle_ may have changed while the lock was released.
      continue;
    }
    // Publishing the wake time lets release skip the notify when its own deadline is no earlier.
    reaper_wake_ = next;
    if (next == Clock::time_point::max()) {
      reaper_cv_.wait(lock);
    } else {
      reaper_cv_.wait_until(lock, next);
    }
  }
}

void Pool::close() {
  // Taken out under the lock and closed after it is released, as in discard.
  std::vector<std::unique_ptr<Connection>> idle;
  std::thread reaper;
  std::unique_lock lock(mutex_);
  // A later call skips this block and only waits for size_ to reach zero.
  if (!closed_) {
    closed_ = true;
    for (auto& waiter : waiters_) {
      waiter->closed = true;
      waiter->cv.notify_one();
    }
    waiters_.clear();
    idle.swap(idle_);
    reaper = std::move(reaper_);
    reaper_cv_.notify_all();
  }
  lock.unlock();
  for (auto& conn : idle) conn->close();
  lock.lock();
  size_ -= idle.size();
  shrunk_.notify_all();
  // Connections in use close as their statements end and come back.
  shrunk_.wait(lock, [&] { return size_ == 0; });
  lock.unlock();
  // Joined without the lock, because the reaper needs mutex_ to see closed_ and leave its loop.
  if (reaper.joinable()) reaper.join();
}

bool Pool::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

size_t Pool::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

size_t Pool::idle() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

size_t Pool::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace kzv::sql
