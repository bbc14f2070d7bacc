#include "host/services/sql/sql_service.h"

#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>

#include "host/core/args.h"
#include "host/platform/os.h"
#include "host/services/path/base_dirs.h"
#include "host/services/sql/address.h"
#include "host/services/sql/errors.h"

namespace kzv {

namespace sql {

namespace {

// The application configuration directory, created with its parents when missing.
Result<std::string> config_directory(const platform::Platform& platform) {
  auto dir = path::resolve_base_directory(platform, path::kAppConfig);
  if (!dir) {
    return err("unable to determine the application configuration directory: " + dir.error());
  }
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) {
    return err("unable to create the application configuration directory " + *dir + ": " +
               ec.message());
  }
  return dir;
}

// Whether `file` exists; failures other than a missing file are reported.
Result<bool> file_exists(const std::string& file) {
  const os::FileStatus status = os::file_status(file, true);
  if (status.error == 0) return true;
  if (os::names_nothing(status.error)) return false;
  return err(communication_error(std::generic_category().message(status.error)));
}

}  // namespace

SqlService::SqlService(const platform::Platform& platform, PoolOptions options)
    : platform_(platform), options_(std::move(options)) {}

SqlService::~SqlService() { close_all(); }

Result<std::string> SqlService::load(const std::string& address) {
  auto path = address_path(address);
  if (!path) return std::move(path).take_error();
  auto dir = config_directory(platform_);
  if (!dir) return std::move(dir).take_error();
  const std::string connection_string = "sqlite:" + join_path(*dir, *path);
  const std::string file = database_file(connection_string);

  auto exists = file_exists(file);
  if (!exists) return std::move(exists).take_error();
  if (!*exists) {
    if (auto created = create_database(file); !created) return std::move(created).take_error();
  }

  auto pool = Pool::open(file, options_);
  if (!pool) return std::move(pool).take_error();

  std::shared_ptr<Pool> replaced;
  {
    std::unique_lock guard(table_lock_);
    auto& slot = pools_[address];
    replaced = std::move(slot);
    slot = std::move(*pool);
  }
  // The pool that was replaced is let go outside the lock: closing its idle connections may
  // take a moment, and nobody else can still be using it once the write lock was had.
  replaced.reset();
  return address;
}

Result<std::shared_ptr<Pool>> SqlService::find(const std::string& address) const {
  auto it = pools_.find(address);
  if (it == pools_.end()) return err(not_loaded(address));
  return it->second;
}

Result<ExecuteResult> SqlService::execute(const std::string& address, const std::string& query,
                                          const json& values) {
  std::shared_lock guard(table_lock_);
  auto pool = find(address);
  if (!pool) return std::move(pool).take_error();
  auto lease = (*pool)->acquire();
  if (!lease) return std::move(lease).take_error();
  return (*lease)->execute(query, values);
}

bool SqlService::start_execute(const std::string& address, std::string query,
                               const json& values, std::shared_ptr<const void> keep,
                               std::function<void(Result<ExecuteResult>)> done) {
  if (!table_lock_.try_lock_shared()) return false;
  auto it = pools_.find(address);
  std::optional<Lease> lease =
      it != pools_.end() ? it->second->try_acquire() : std::optional<Lease>();
  if (!lease) {
    table_lock_.unlock_shared();
    return false;
  }
  // What the worker needs until the statement has run, and what it lets go of afterwards.
  struct Job {
    std::optional<Lease> lease;
    std::string query;
    std::shared_ptr<const void> keep;
    std::function<void(Result<ExecuteResult>)> done;
  };
  auto job = std::make_shared<Job>(Job{std::move(lease), std::move(query), std::move(keep),
                                       std::move(done)});
  Connection& conn = **job->lease;
  WriterFirstLock* table = &table_lock_;
  const bool sent = conn.execute_async(job->query, values, [job, table](Result<ExecuteResult> r) {
    // The connection goes back before the answer, so the page's next statement finds it idle.
    job->lease.reset();
    table->unlock_shared();
    job->done(std::move(r));
  });
  if (!sent) {
    job->lease.reset();
    table_lock_.unlock_shared();
    return false;
  }
  return true;
}

Result<ordered_json> SqlService::select(const std::string& address, const std::string& query,
                                        const json& values) {
  std::shared_lock guard(table_lock_);
  auto pool = find(address);
  if (!pool) return std::move(pool).take_error();
  std::vector<RowBlock> blocks;
  {
    auto lease = (*pool)->acquire();
    if (!lease) return std::move(lease).take_error();
    auto rows = (*lease)->select(query, values);
    if (!rows) return std::move(rows).take_error();
    blocks = std::move(*rows);
  }
  // The rows are converted after the connection went back, so the next caller need not wait.
  return rows_to_json(blocks);
}

Result<void> SqlService::close(const std::optional<std::string>& address) {
  std::shared_lock guard(table_lock_);
  std::vector<std::string> addresses;
  if (address) {
    addresses.push_back(*address);
  } else {
    for (const auto& [key, pool] : pools_) addresses.push_back(key);
  }
  for (const auto& key : addresses) {
    auto pool = find(key);
    if (!pool) return std::move(pool).take_error();
    (*pool)->close();
  }
  return Ok{};
}

void SqlService::close_all() {
  std::shared_lock guard(table_lock_);
  for (const auto& [key, pool] : pools_) pool->close();
}

std::shared_ptr<Pool> SqlService::pool(const std::string& address) {
  std::shared_lock guard(table_lock_);
  auto it = pools_.find(address);
  return it == pools_.end() ? nullptr : it->second;
}

namespace {

// The `values` argument, read in place rather than copied: it may be large, and the statement
// only reads it.
Result<const json*> values_arg(const Call& call) {
  const json& args = call_args(call);
  auto it = args.find("values");
  if (it == args.end()) return err(invalid_args(call, "values", "missing field `values`"));
  if (!it->is_array()) {
    return err(invalid_args(call, "values", invalid_type_reason(*it, "a sequence")));
  }
  return &*it;
}

// What `execute` and `select` both take: the address, the statement and its values.
struct StatementArgs {
  std::string db;
  std::string query;
  const json* values;
};

Result<StatementArgs> statement_args(const Call& call) {
  auto db = arg<std::string>(call, "db");
  if (!db) return std::move(db).take_error();
  auto query = arg<std::string>(call, "query");
  if (!query) return std::move(query).take_error();
  auto values = values_arg(call);
  if (!values) return std::move(values).take_error();
  return StatementArgs{std::move(*db), std::move(*query), *values};
}

}  // namespace

Service make_sql_service(std::shared_ptr<SqlService> sql) {
  Service service;
  service.name = "sql";
  service.commands["load"] = Command{Dispatch::Task, [sql](const Call& call) -> Result<Reply> {
    auto db = arg<std::string>(call, "db");
    if (!db) return std::move(db).take_error();
    auto loaded = sql->load(*db);
    if (!loaded) return std::move(loaded).take_error();
    return Reply(ordered_json(*loaded));
  }};
  service.commands["execute"] = Command{Dispatch::Task, [sql](const Call& call) -> Result<Reply> {
    auto stmt = statement_args(call);
    if (!stmt) return std::move(stmt).take_error();
    auto done = sql->execute(stmt->db, stmt->query, *stmt->values);
    if (!done) return std::move(done).take_error();
    return Reply(ordered_json::array({done->rows_affected, done->last_insert_id}));
  }};
  service.commands["execute"].start = [sql](const std::shared_ptr<const Call>& call,
                                            Respond& respond) {
    auto stmt = statement_args(*call);
    if (!stmt) return false;  // the task gives the same error
    return sql->start_execute(
        stmt->db, std::move(stmt->query), *stmt->values, call,
        [respond](Result<ExecuteResult> done) {
          if (!done) return respond(std::move(done).take_error());
          respond(Reply(ordered_json::array({done->rows_affected, done->last_insert_id})));
        });
  };
  // One statement takes tens of microseconds (an insert of the person directory about 30).
  service.commands["execute"].answer_watch = std::chrono::microseconds(250);
  // The person directory sends its next insert a bridge round trip after the answer, a few
  // hundred microseconds; as long as the connection's worker watches for it.
  service.commands["execute"].next_call_watch = ConnectionOptions{}.request_watch;
  service.commands["select"] = Command{Dispatch::Task, [sql](const Call& call) -> Result<Reply> {
    auto stmt = statement_args(call);
    if (!stmt) return std::move(stmt).take_error();
    auto rows = sql->select(stmt->db, stmt->query, *stmt->values);
    if (!rows) return std::move(rows).take_error();
    return Reply(std::move(*rows));
  }};
  service.commands["close"] = Command{Dispatch::Task, [sql](const Call& call) -> Result<Reply> {
    auto db = arg<std::optional<std::string>>(call, "db");
    if (!db) return std::move(db).take_error();
    if (auto closed = sql->close(*db); !closed) return std::move(closed).take_error();
    return Reply(ordered_json(true));
  }};
  service.on_exit = [sql] { sql->close_all(); };
  return service;
}

}  // namespace sql

Service make_sql_service(HostEnv& env) {
  return sql::make_sql_service(std::make_shared<sql::SqlService>(env.platform));
}

}  // namespace kzv
