// One SQLite connection and the worker thread that owns it. Every use of the handle happens on
// that thread; callers hand it requests through a bounded queue and read results and rows back
// through another.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/services/sql/values.h"
#include "host/util/result.h"

struct sqlite3;

namespace kzv::sql {

struct ConnectionOptions {
  std::chrono::milliseconds busy_timeout{5'000};
  size_t statement_cache = 100;
  size_t request_queue = 50;
  size_t row_queue = 50;
  // How long a reader of the row queue watches for the next row before it sleeps.
  std::chrono::microseconds watch{200};
  // How long the worker watches for the next request before it sleeps. A page that runs one
  // statement after another (the person directory's rebuild, an insert a bridge call) sends
  // the next within a round trip of the bridge, a few hundred microseconds; a worker that slept
  // in between would have to be woken for every statement.
  std::chrono::microseconds request_watch{1500};
};

struct ExecuteResult {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

// Creates a database file in write-ahead-log mode (the file must be missing).
Result<void> create_database(const std::string& file);

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens an existing file read-write on a new worker thread.
  static Result<std::unique_ptr<Connection>> open(const std::string& file,
                                                  const ConnectionOptions& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs every statement of `sql`; answers SQLite's change count and last inserted row id.
  Result<ExecuteResult> execute(const std::string& sql, const json& values);
  // Queues `sql` on the worker without waiting: `done` runs on the worker thread with what
  // execute() would answer. `sql` and `values` must live until then. False (and `done` dropped
  // uncalled) when the worker no longer takes requests.
  bool execute_async(const std::string& sql, const json& values,
                     std::function<void(Result<ExecuteResult>)> done);
  // Runs every statement of `sql` and gathers all their rows.
  Result<std::vector<RowBlock>> select(const std::string& sql, const json& values);
  // A round trip through the worker that also reads the database header: proves that the
  // worker serves requests and that the file can still be read.
  Result<void> ping();
  // Runs `fn` on the worker with the open handle. An exception escaping `fn` ends the worker,
  // exactly as any other fault inside it would.
  Result<void> run(std::function<void(sqlite3*)> fn);

  bool crashed() const { return crashed_.load(); }
  // Whether the caller is this connection's own worker, which cannot wait for itself to end.
  bool on_worker_thread() const { return std::this_thread::get_id() == thread_.get_id(); }
  // Ends the worker and closes the handle; waits for both.
  void close();

  Clock::time_point created() const { return created_; }
  Clock::time_point idle_since;  // kept by the pool

  struct Worker;

 private:
  Connection() = default;
  std::unique_ptr<Worker> worker_;
  std::thread thread_;
  std::atomic<bool> crashed_{false};
  Clock::time_point created_ = Clock::now();
};

}  // namespace kzv::sql
