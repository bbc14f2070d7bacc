// The SQL service ("plugin:sql|..."): SQLite databases by address, one connection pool per
// address text.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/core/env.h"
#include "host/core/service.h"
#include "host/services/sql/pool.h"
#include "host/services/sql/rw_lock.h"
#include "host/util/result.h"

namespace kzv {

namespace sql {

class SqlService {
 public:
  // `options` are the pool's limits and timeouts; tests shorten them.
  explicit SqlService(const platform::Platform& platform, PoolOptions options = {});
  ~SqlService();

  // Opens the database an address names (creating the file in WAL mode when it is missing) and
  // keeps a fresh pool for it under the address text; answers that text.
  Result<std::string> load(const std::string& address);
  Result<ExecuteResult> execute(const std::string& address, const std::string& query,
                                const json& values);
  Result<ordered_json> select(const std::string& address, const std::string& query,
                              const json& values);
  // Closes the pool of `address`, or every pool; waits until their connections are closed.
  Result<void> close(const std::optional<std::string>& address);
  // The exit step: closes every pool in the table, one after another.
  void close_all();

  // The pool kept for an address, if any (for tests and diagnostics).
  std::shared_ptr<Pool> pool(const std::string& address);
  // Loads waiting to insert their pool (for tests and diagnostics).
  size_t loads_waiting() const { return table_lock_.writers_waiting(); }

 private:
  Result<std::shared_ptr<Pool>> find(const std::string& address) const;

  const platform::Platform& platform_;
  const PoolOptions options_;
  mutable WriterFirstLock table_lock_;
  std::map<std::string, std::shared_ptr<Pool>> pools_;
};

// The service's command table over an existing service object.
Service make_sql_service(std::shared_ptr<SqlService> sql);

}  // namespace sql

Service make_sql_service(HostEnv& env);

}  // namespace kzv
