/*
 * Runs one SQLite connection on its own worker thread. Each public call wraps its work in a
 * Request lambda and pushes it on the request queue, then reads Messages from the shared rows
 * channel until a Done or Failed arrives. The worker opens the handle, answers the open with Done
 * or Failed, and then runs requests in order until the queue is closed and drained. Statements are
 * prepared lazily for each SQL text and kept in a StatementCache, so a repeated text reuses them.
 * An exception in any request marks the connection crashed and closes both queues, so every waiter
 * gets kWorkerCrashed.
 */
#include "host/services/sql/connection.h"

#include <climits>
#include <optional>
#include <system_error>
#include <variant>

#include <sqlite3.h>

#include "host/services/sql/bounded_queue.h"
#include "host/services/sql/errors.h"
#include "host/services/sql/statement_cache.h"
#include "host/util/percent.h"

namespace kzv::sql {

namespace {

// Columns opens a result block, and a Row belongs to the last opened block. Done or Failed ends
// one request's answer.
struct Columns {
  std::shared_ptr<const std::vector<std::string>> names;
};
struct Row {
  std::vector<SqlValue> values;
};
struct Done {
  ExecuteResult result;
};
struct Failed {
  std::string text;
};
using Message = std::variant<Columns, Row, Done, Failed>;
using Channel = BoundedQueue<Message>;

// Worker-only state: the handle and the cache are touched only from inside requests running on the
// worker thread.
struct Session {
  sqlite3* db = nullptr;
  StatementCache cache;
  explicit Session(size_t cache_size) : cache(cache_size) {}
};

using Request = std::function<void(Session&, Channel&)>;

// Leaves a statement ready for its next run and drops the borrowed parameter texts.
struct ResetOnExit {
  sqlite3_stmt* stmt;
  ~ResetOnExit() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
};

// A null name is read as empty, and invalid UTF-8 is replaced through utf8_lossy. The vector is
// shared so the Columns message and the resulting block point at the same names.
std::shared_ptr<const std::vector<std::string>> column_names(sqlite3_stmt* stmt) {
  auto names = std::make_shared<std::vector<std::string>>();
  const int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    std::string text = name ? name : "";
    names->push_back(is_utf8(text) ? std::move(text) : utf8_lossy(text));
  }
  return names;
}

// Runs each statement of `sql` in turn; with `rows` set, streams every result row into it.
Result<void> run_text(Session& s, const std::string& sql, const json& values, Channel* rows) {
  // The cache entry keeps the statements prepared so far and the offset `tail` where the next one
  // starts. A repeat run of the same text reuses those statements and prepares only what is still
  // missing. `anonymous` is one counter handed to bind_values for every statement of the text.
  auto* entry = &s.cache.get(sql);
  size_t anonymous = 0;
  for (size_t k = 0;; ++k) {
    // A statement is prepared only once k has used up the cached ones. Example: for "SELECT 1;
    // SELECT 2" (18 bytes), the first prepare leaves tail at 9 and the second at 18, which marks
    // the entry complete.
    if (k == entry->statements.size()) {
      if (entry->complete) break;
      const char* start = sql.data() + entry->tail;
      const size_t left = sql.size() - entry->tail;
      // sqlite3_prepare_v3 takes the length as an int, so longer remaining text fails with
      // SQLITE_TOOBIG rather than being cut.
      if (left > static_cast<size_t>(INT_MAX)) {
        return err(database_error(SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG)));
      }
      sqlite3_stmt* stmt = nullptr;
      const char* tail = nullptr;
      const int rc = sqlite3_prepare_v3(s.db, start, static_cast<int>(left),
                                        SQLITE_PREPARE_PERSISTENT, &stmt, &tail);
      if (rc != SQLITE_OK) {
        std::string text = database_error(s.db);
        // An entry with nothing prepared is dropped, so the failing text leaves no cache entry.
        // Statements of the same text that come before the failing one have already run.
        if (entry->statements.empty()) s.cache.erase(sql);
        return err(std::move(text));
      }
      entry->tail = tail ? static_cast<size_t>(tail - sql.data()) : sql.size();
      if (stmt == nullptr) {  // only blanks or comments were left
        entry->complete = true;
        break;
      }
      entry->statements.push_back(stmt);
      if (entry->tail >= sql.size()) entry->complete = true;
    }
    sqlite3_stmt* stmt = entry->statements[k];
    // Resets the statement and clears its bindings on every way out of this iteration, error
    // returns included, so the cached statement can run again.
    ResetOnExit reset{stmt};
    if (auto bound = bind_values(stmt, values, anonymous); !bound) return bound;
    std::shared_ptr<const std::vector<std::string>> names;
    // The column names go out before the first step, so a query that returns no rows still yields
    // an empty block. Statements without columns send nothing.
    if (rows && sqlite3_column_count(stmt) > 0) {
      names = column_names(stmt);
      rows->push(Columns{names});
    }
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return err(database_error(s.db));
      // push waits while the row queue is full, so the worker runs at most a queue's capacity of
      // rows ahead of a slow reader.
      if (rows) rows->push(Row{read_row(stmt)});
    }
  }
  return Ok{};
}

// The change count and row id belong to the last statement that ran, as SQLite keeps them on the
// handle.
ExecuteResult counts(sqlite3* db) {
  return ExecuteResult{static_cast<int64_t>(sqlite3_changes64(db)),
                       static_cast<int64_t>(sqlite3_last_insert_rowid(db))};
}

// Opens `file` and sets up the connection; the handle is closed again on failure.
Result<sqlite3*> open_handle(const std::string& file, const ConnectionOptions& options) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file fails to open; create_database makes new files.
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // Even on failure, SQLite may hand back a handle carrying the message. Without a handle, only
    // the return code can be described.
    std::string text = db ? database_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db))
                          : database_error(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return err(std::move(text));
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
  auto fail = [&]() -> Result<sqlite3*> {
    std::string text = database_error(db);
    sqlite3_close_v2(db);
    return err(std::move(text));
  };
  if (sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return fail();
  }
  // Reading the journal mode also reads the file's header, so a file that is no database
  // fails here and not on the first statement.
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) != SQLITE_OK) {
    return fail();
  }
  bool wal = false;
  const int step = sqlite3_step(stmt);
  if (step == SQLITE_ROW) {
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // The comparison ignores case; any other mode, or no row at all, leaves wal false.
    wal = mode && sqlite3_stricmp(mode, "wal") == 0;
  }
  sqlite3_finalize(stmt);
  // The statement is finalized before the step result is checked, so fail() closes a handle with
  // no statement still open.
  if (step != SQLITE_ROW && step != SQLITE_DONE) return fail();
  // In WAL mode NORMAL survives any crash of the program and can lose only the last commits on
  // a power loss; other journal modes keep SQLite's safe default.
  if (wal && sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) !=
                 SQLITE_OK) {
    return fail();
  }
  return db;
}

// Reads one request's answer; a channel closed before the answer means the worker died.
template <class Gather>
Result<ExecuteResult> await_answer(Channel& channel, Gather&& gather) {
  for (;;) {
    std::optional<Message> message = channel.pop();
    // pop answers nothing only when the channel is closed and empty, and only the worker's fault
    // path closes it.
    if (!message) return err(std::string(kWorkerCrashed));
    if (auto* done = std::get_if<Done>(&*message)) return done->result;
    if (auto* failed = std::get_if<Failed>(&*message)) return err(std::move(failed->text));
    gather(*message);
  }
}

}  // namespace

// Held apart from Connection so the worker thread can keep a raw pointer to it; that pointer stays
// valid until close() has joined the thread.
struct Connection::Worker {
  explicit Worker(const ConnectionOptions& o)
      : options(o), requests(o.request_queue, o.request_watch), rows(o.row_queue, o.watch) {}
  ConnectionOptions options;
  BoundedQueue<Request> requests;
  Channel rows;
};

Result<void> create_database(const std::string& file) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    rc = sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    std::string text = db ? database_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db))
                          : database_error(rc, sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return err(std::move(text));
  }
  sqlite3_close_v2(db);
  return Ok{};
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& file,
                                                     const ConnectionOptions& options) {
  std::unique_ptr<Connection> conn(new Connection());
  conn->worker_ = std::make_unique<Worker>(options);
  Worker* worker = conn->worker_.get();
  std::atomic<bool>* crashed = &conn->crashed_;
  try {
    // The thread captures raw pointers into the Connection; the destructor joins the thread before
    // those members are destroyed.
    conn->thread_ = std::thread([worker, crashed, file] {
      Session session(worker->options.statement_cache);
      auto opened = open_handle(file, worker->options);
      if (!opened) {
        worker->rows.push(Failed{opened.error()});
        return;
      }
      session.db = *opened;
      // This empty Done is the handshake that open() waits for below.
      worker->rows.push(Done{});
      bool faulted = false;
      // The loop ends only after close(), and only once every queued request has run, so requests
      // pushed before the close still execute.
      while (auto request = worker->requests.pop()) {
        try {
          (*request)(session, worker->rows);
        } catch (...) {
          faulted = true;
          break;
        }
      }
      if (faulted) {
        // Whoever waits for an answer, now or later, learns that the worker is gone.
        crashed->store(true);
        // Requests still queued are destroyed without running, execute_async callbacks included,
        // and any later push returns false.
        worker->requests.close_and_drain();
        worker->rows.close();
      }
      // The cached statements are released before the handle closes.
      session.cache.clear();
      sqlite3_close_v2(session.db);
    });
  } catch (const std::system_error& e) {
    // std::thread throws system_error when no thread can be started.
    return err(communication_error(e.code().message()));
  }
  // Waits for the worker's first message: an empty Done once the handle is open, or Failed with
  // the open error.
  auto ready = await_answer(worker->rows, [](Message&) {});
  if (!ready) {
    // The worker has already returned after pushing Failed, so this join only collects the thread.
    conn->thread_.join();
    return std::move(ready).take_error();
  }
  return conn;
}

Connection::~Connection() { close(); }

void Connection::close() {
  // Closing only the request queue lets the worker finish the requests already queued; the join
  // then waits for it. A second call finds the thread unjoinable and returns.
  if (worker_) worker_->requests.close();
  if (thread_.joinable()) thread_.join();
}

Result<ExecuteResult> Connection::execute(const std::string& sql, const json& values) {
  // Captures by reference: execute does not return before an answer or a crash report, so sql and
  // values outlive the request.
  const bool sent = worker_->requests.push([&sql, &values](Session& s, Channel& out) {
    auto ran = run_text(s, sql, values, nullptr);
    if (!ran) {
      out.push(Failed{ran.error()});
      return;
    }
    out.push(Done{counts(s.db)});
  });
  if (!sent) return err(std::string(kWorkerCrashed));
  return await_answer(worker_->rows, [](Message&) {});
}

bool Connection::execute_async(const std::string& sql, const json& values,
                               std::function<void(Result<ExecuteResult>)> done) {
  // Nothing goes to the rows channel; the answer reaches only `done`, on the worker thread.
  return worker_->requests.push([&sql, &values, done = std::move(done)](Session& s, Channel&) {
    auto ran = run_text(s, sql, values, nullptr);
    if (!ran) {
      done(std::move(ran).take_error());
      return;
    }
    done(counts(s.db));
  });
}

Result<std::vector<RowBlock>> Connection::select(const std::string& sql, const json& values) {
  const bool sent = worker_->requests.push([&sql, &values](Session& s, Channel& out) {
    auto ran = run_text(s, sql, values, &out);
    if (!ran) {
      out.push(Failed{ran.error()});
      return;
    }
    out.push(Done{counts(s.db)});
  });
  if (!sent) return err(std::string(kWorkerCrashed));
  std::vector<RowBlock> blocks;
  // Each Columns opens a block and each Row joins the last one. Example: "SELECT 1; SELECT 2, 3"
  // yields two blocks with one row each; an INSERT between them adds no block.
  auto answer = await_answer(worker_->rows, [&](Message& message) {
    if (auto* columns = std::get_if<Columns>(&message)) {
      blocks.push_back(RowBlock{std::move(columns->names), {}});
    } else if (auto* row = std::get_if<Row>(&message)) {
      if (!blocks.empty()) blocks.back().rows.push_back(std::move(row->values));
    }
  });
  if (!answer) return std::move(answer).take_error();
  return blocks;
}

Result<void> Connection::ping() {
  std::string failure;
  auto ran = run([&failure](sqlite3* db) {
    // `failure` is written on the worker and read by the caller only after the Done has passed
    // through the channel's mutex.
    if (sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
      failure = database_error(db);
    }
  });
  if (!ran) return ran;
  if (!failure.empty()) return err(std::move(failure));
  return Ok{};
}

Result<void> Connection::run(std::function<void(sqlite3*)> fn) {
  // If fn throws, Done is never pushed; the worker then closes the channel, and await_answer
  // reports kWorkerCrashed.
  const bool sent = worker_->requests.push([&fn](Session& s, Channel& out) {
    fn(s.db);
    out.push(Done{});
  });
  if (!sent) return err(std::string(kWorkerCrashed));
  auto answer = await_answer(worker_->rows, [](Message&) {});
  if (!answer) return std::move(answer).take_error();
  return Ok{};
}

}  // namespace kzv::sql
