/*
 * Drives the sql service through its command table on a fake platform and compares whole answers
 * as single strings. The tests cover how load turns an address into a file under the configuration
 * directory, the journal mode and settings a connection gets, and the error texts for bad
 * addresses, arguments and SQL. They also cover the counts execute answers, and how close, reload
 * and exit interact with statements that wait for or hold a connection. StartedExecute covers
 * answering a call without a task when an idle connection is ready; ShortTimeout shrinks the
 * acquire timeout.
 */
#include "host/services/sql/sql_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "host/platform/fake/fake_platform.h"
#include "host/services/sql/errors.h"
#include "host/services/sql/test_support.h"
#include "host/testing/eventually.h"

namespace kzv::sql {
namespace {

using namespace std::chrono_literals;
using platform::FakePlatform;
namespace fs = std::filesystem;

using kzv::testing::eventually;

// Builds a call addressed to the sql service; only the command name and the payload vary between
// tests.
Call make_call(const std::string& name, json args) {
  Call call;
  call.command = "plugin:sql|" + name;
  call.service = "sql";
  call.name = name;
  call.payload = std::move(args);
  call.window_label = "main";
  call.webview_label = "main";
  return call;
}

class SqlServiceTest : public ::testing::Test {
 protected:
  // Each test gets its own fake platform and one SqlService. sql_ can be inspected directly while
  // commands go through service_ built around it.
  explicit SqlServiceTest(PoolOptions options = {})
      : root_(platform_.temp_root()),
        config_(*platform_.base_folder(13)),
        sql_(std::make_shared<SqlService>(platform_, options)),
        service_(make_sql_service(sql_)) {}

  // "ok <answer as JSON>" or "error <text>", so that whole answers compare in one line.
  std::string call(const std::string& name, json args) {
    // at throws for an unknown command name, so a misspelt command fails loudly instead of
    // answering.
    auto reply = service_.commands.at(name).run(make_call(name, std::move(args)));
    if (!reply) return "error " + reply.error();
    // The reply is dumped as ordered JSON, so key order in the compared text is the order the
    // service put keys in.
    return "ok " + std::get<ordered_json>(*reply).dump();
  }
  std::string load(const std::string& db) { return call("load", {{"db", db}}); }
  std::string execute(const std::string& db, const std::string& query,
                      json values = json::array()) {
    return call("execute", {{"db", db}, {"query", query}, {"values", std::move(values)}});
  }
  std::string select(const std::string& db, const std::string& query,
                     json values = json::array()) {
    return call("select", {{"db", db}, {"query", query}, {"values", std::move(values)}});
  }

  FakePlatform platform_;
  std::string root_;    // the fake's temporary folder
  std::string config_;  // the application configuration directory inside it
  std::shared_ptr<SqlService> sql_;
  Service service_;
};

TEST_F(SqlServiceTest, AllFourCommandsRunAsTasks) {
  EXPECT_EQ(service_.name, "sql");
  ASSERT_EQ(service_.commands.size(), 4u);
  for (const char* name : {"load", "execute", "select", "close"}) {
    ASSERT_TRUE(service_.commands.count(name)) << name;
    EXPECT_EQ(service_.commands.at(name).dispatch, Dispatch::Task) << name;
  }
}

TEST_F(SqlServiceTest, LoadOpensTheFileTheAddressNames) {
  struct Case {
    std::string address;
    std::string file;  // where the database must be; empty when the load fails
    std::string answer;
  };
  // An absolute path outside the configuration directory.
  const std::string abs = root_ + "/abs.db";
  // Each answer echoes the address exactly as given, query string included. The file drops the
  // query, decodes %20, and puts relative names under config_.
  const Case cases[] = {
      {"sqlite:rel.db", config_ + "/rel.db", "ok \"sqlite:rel.db\""},
      {"sqlite:" + abs, abs, "ok \"sqlite:" + abs + "\""},
      {"sqlite:a%20b.db", config_ + "/a b.db", "ok \"sqlite:a%20b.db\""},
      {"sqlite:q.db?mode=ro&cache=shared", config_ + "/q.db",
       "ok \"sqlite:q.db?mode=ro&cache=shared\""},
      {"postgres:x.db", "", "error invalid connection url: postgres:x.db"},
      {"x.db", "", "error invalid connection url: x.db"},
      {"sqlite:missing/x.db", "",
       "error error returned from database: (code: 14) unable to open database file"},
      // Failures of the file system itself, before SQLite is asked.
      {"sqlite:" + std::string(300, 'n') + ".db", "",
       "error error communicating with database: File name too long"},
      {"sqlite:loop/x.db", "",
       "error error communicating with database: Too many levels of symbolic links"},
  };
  fs::create_directories(config_);
  // The link named loop points at itself, so resolving loop/x.db never ends and fails with the
  // symlink error.
  fs::create_directory_symlink("loop", config_ + "/loop");
  for (const auto& c : cases) {
    EXPECT_EQ(load(c.address), c.answer) << c.address;
    if (c.file.empty()) {
      // A failed load must leave no pool under that address.
      EXPECT_EQ(sql_->pool(c.address), nullptr) << "a failed load changed the table";
      continue;
    }
    EXPECT_TRUE(fs::is_regular_file(c.file)) << c.file;
    // [0,0] is the change count and last row id of a fresh connection; CREATE TABLE changes
    // neither.
    EXPECT_EQ(execute(c.address, "CREATE TABLE probe (x)"), "ok [0,0]") << c.address;
    EXPECT_EQ(testing::journal_mode_of(c.file), "wal") << c.file;
  }
  // The failed load did not create the missing folder.
  EXPECT_FALSE(fs::exists(config_ + "/missing/x.db"));
}

TEST_F(SqlServiceTest, EveryLoadCreatesTheConfigurationDirectory) {
  // Absolute, so the database itself does not need the configuration directory.
  const std::string abs = "sqlite:" + (root_ + "/elsewhere.db");
  // Two rounds show the directory is made on every load, not only the first.
  for (int round = 0; round < 2; ++round) {
    // Removing root_/config takes config_ with it, which the directory check below relies on.
    fs::remove_all(root_ + "/config");
    ASSERT_EQ(load(abs), "ok \"" + abs + "\"");
    EXPECT_TRUE(fs::is_directory(config_)) << "round " << round;
  }
}

// A system on which the application configuration directory has no place.
class NoConfigFolder : public FakePlatform {
 public:
  std::optional<std::string> base_folder(int number) const override {
    if (number == 13) return std::nullopt;
    return FakePlatform::base_folder(number);
  }
};

TEST_F(SqlServiceTest, LoadFailsWhenTheConfigurationDirectoryIsUnusable) {
  NoConfigFolder unknown;
  // A service on a platform that has no such folder fails the load before touching any file.
  auto no_dir = make_sql_service(std::make_shared<SqlService>(unknown));
  auto reply = no_dir.commands.at("load").run(make_call("load", {{"db", "sqlite:x.db"}}));
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error(),
            "unable to determine the application configuration directory: unknown path");

  // A file where the directory's parent folder should be.
  fs::remove_all(root_ + "/config");
  // A plain file at root_/config keeps config_ from being created beneath it.
  std::ofstream(root_ + "/config") << "not a folder";
  auto blocked = sql_->load("sqlite:x.db");
  ASSERT_FALSE(blocked.ok());
  // rfind at position 0 checks only the prefix, leaving the system's reason after the colon
  // unchecked.
  EXPECT_EQ(blocked.error().rfind(
                "unable to create the application configuration directory " + config_ + ": ", 0),
            0u)
      << blocked.error();
  EXPECT_EQ(sql_->pool("sqlite:x.db"), nullptr);
}

TEST_F(SqlServiceTest, WalModeOnlyForFilesTheServiceCreates) {
  ASSERT_EQ(load("sqlite:new.db"), "ok \"sqlite:new.db\"");
  EXPECT_EQ(testing::journal_mode_of(config_ + "/new.db"), "wal");

  fs::create_directories(config_);
  testing::make_rollback_database(config_ + "/old.db");
  // A file that existed before the load keeps its journal mode, even after a write through the
  // pool.
  ASSERT_EQ(load("sqlite:old.db"), "ok \"sqlite:old.db\"");
  EXPECT_EQ(execute("sqlite:old.db", "INSERT INTO kept VALUES (1)"), "ok [1,1]");
  EXPECT_EQ(testing::journal_mode_of(config_ + "/old.db"), "delete");
}

// The per-connection settings, read on the connection's own worker.
std::string settings_of(const std::shared_ptr<Pool>& pool) {
  // Takes a lease directly, bypassing the command table, to read the settings on the worker.
  auto lease = testing::take(pool);
  std::string out;
  auto ran = lease->run([&](sqlite3* db) {
    for (const char* pragma : {"foreign_keys", "synchronous", "busy_timeout"}) {
      sqlite3_stmt* stmt = nullptr;
      sqlite3_prepare_v2(db, ("PRAGMA " + std::string(pragma)).c_str(), -1, &stmt, nullptr);
      if (sqlite3_step(stmt) == SQLITE_ROW) {
        // Each entry is name=value followed by a space, so the expected strings end in a space.
        out += std::string(pragma) + "=" + std::to_string(sqlite3_column_int(stmt, 0)) + " ";
      }
      sqlite3_finalize(stmt);
    }
  });
  EXPECT_TRUE(ran.ok());
  return out;
}

TEST_F(SqlServiceTest, ConnectionSettings) {
  ASSERT_EQ(load("sqlite:new.db"), "ok \"sqlite:new.db\"");
  // WAL: NORMAL is enough to survive a crash of the program.
  EXPECT_EQ(settings_of(sql_->pool("sqlite:new.db")), "foreign_keys=1 synchronous=1 busy_timeout=5000 ");
  fs::create_directories(config_);
  testing::make_rollback_database(config_ + "/old.db");
  ASSERT_EQ(load("sqlite:old.db"), "ok \"sqlite:old.db\"");
  // A rollback journal keeps SQLite's FULL.
  EXPECT_EQ(settings_of(sql_->pool("sqlite:old.db")), "foreign_keys=1 synchronous=2 busy_timeout=5000 ");
}

TEST_F(SqlServiceTest, AFileThatIsNoDatabaseFailsTheLoad) {
  fs::create_directories(config_);
  // 4096 bytes of x make a file that exists but has no SQLite header, so the failure comes from
  // SQLite with code 26.
  std::ofstream(config_ + "/notes.db") << std::string(4096, 'x');
  EXPECT_EQ(load("sqlite:notes.db"),
            "error error returned from database: (code: 26) file is not a database");
  EXPECT_EQ(sql_->pool("sqlite:notes.db"), nullptr);
}

TEST_F(SqlServiceTest, AddressesThatWereNeverLoaded) {
  // The same text for every command that names an unloaded address.
  const std::string text = "error database sqlite:never.db not loaded";
  EXPECT_EQ(execute("sqlite:never.db", "SELECT 1"), text);
  EXPECT_EQ(select("sqlite:never.db", "SELECT 1"), text);
  EXPECT_EQ(call("close", {{"db", "sqlite:never.db"}}), text);
  // A close without db closes all pools and succeeds even when none is loaded.
  EXPECT_EQ(call("close", json::object()), "ok true");
}

TEST_F(SqlServiceTest, ASecondLoadOfOneAddressReplacesItsPool) {
  ASSERT_EQ(load("sqlite:twice.db"), "ok \"sqlite:twice.db\"");
  ASSERT_EQ(execute("sqlite:twice.db", "CREATE TABLE t (x)"), "ok [0,0]");
  // A weak pointer, so holding it does not keep the first pool alive.
  std::weak_ptr<Pool> first = sql_->pool("sqlite:twice.db");
  ASSERT_EQ(load("sqlite:twice.db"), "ok \"sqlite:twice.db\"");
  // Nothing else held the replaced pool, so taking it out of the table destroyed it.
  EXPECT_TRUE(first.expired()) << "the replaced pool was kept alive";
  auto second = sql_->pool("sqlite:twice.db");
  // The new pool opened its first connection during the load.
  EXPECT_EQ(second->size(), 1u);
  // The file was not created again: the table is still there.
  EXPECT_EQ(execute("sqlite:twice.db", "INSERT INTO t VALUES (1)"), "ok [1,1]");
  EXPECT_EQ(sql_->pool("sqlite:twice.db"), second);
}

TEST_F(SqlServiceTest, TwoAddressTextsForOneFileAreTwoPools) {
  const std::string relative = "sqlite:same.db";
  // Both texts name config_/same.db, but pools are kept per address text.
  const std::string absolute = "sqlite:" + config_ + "/same.db";
  ASSERT_EQ(load(relative), "ok \"" + relative + "\"");
  ASSERT_EQ(load(absolute), "ok \"" + absolute + "\"");
  ASSERT_EQ(execute(relative, "CREATE TABLE t (x)"), "ok [0,0]");
  ASSERT_EQ(call("close", {{"db", relative}}), "ok true");
  // Closing one text leaves the other text's pool working, and the table created through one is
  // seen through the other.
  EXPECT_EQ(execute(relative, "INSERT INTO t VALUES (1)"), "error " + std::string(kClosedPool));
  EXPECT_EQ(execute(absolute, "INSERT INTO t VALUES (1)"), "ok [1,1]");
}

TEST_F(SqlServiceTest, CloseOfAllThenTheClosedPoolTextUntilReloaded) {
  ASSERT_EQ(load("sqlite:a.db"), "ok \"sqlite:a.db\"");
  ASSERT_EQ(load("sqlite:b.db"), "ok \"sqlite:b.db\"");
  ASSERT_EQ(execute("sqlite:a.db", "CREATE TABLE t (x)"), "ok [0,0]");
  // A close without db closes every loaded pool.
  EXPECT_EQ(call("close", json::object()), "ok true");

  const std::string closed = "error " + std::string(kClosedPool);
  EXPECT_EQ(execute("sqlite:a.db", "SELECT 1"), closed);
  EXPECT_EQ(select("sqlite:b.db", "SELECT 1"), closed);
  // A closed pool stays in the table, so later commands get the closed-pool text and not the
  // not-loaded text.
  EXPECT_EQ(sql_->pool("sqlite:a.db")->size(), 0u);
  EXPECT_EQ(call("close", json::object()), "ok true");
  EXPECT_EQ(call("close", {{"db", "sqlite:a.db"}}), "ok true");
  // A null db is treated like a missing one.
  EXPECT_EQ(call("close", {{"db", nullptr}}), "ok true");

  ASSERT_EQ(load("sqlite:a.db"), "ok \"sqlite:a.db\"");
  // Reloading a replaces its closed pool, and the table made before the close is still in the
  // file.
  EXPECT_EQ(select("sqlite:a.db", "SELECT count(*) AS n FROM t"), R"(ok [{"n":0}])");
  // Only the reloaded address works again.
  EXPECT_EQ(select("sqlite:b.db", "SELECT 1"), closed);
}

TEST_F(SqlServiceTest, ExecuteAnswersChangesAndLastInsertedRowId) {
  const std::string db = "sqlite:counts.db";
  ASSERT_EQ(load(db), "ok \"" + db + "\"");
  struct Step {
    std::string query;
    json values;
    std::string answer;
  };
  // Answers are [changes, last inserted row id]. The first insert takes id 1. After the explicit
  // 10, the two-row insert takes 11 and 12. The update matches 10, 11 and 12. The delete removes
  // id 1 while the row id stays 12.
  const Step steps[] = {
      {"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)", json::array(), "ok [0,0]"},
      {"INSERT INTO t (name) VALUES (?)", {"a"}, "ok [1,1]"},
      {"INSERT INTO t (id, name) VALUES (?, ?)", {10, "b"}, "ok [1,10]"},
      {"INSERT INTO t (name) VALUES ('c'), ('d')", json::array(), "ok [2,12]"},
      {"UPDATE t SET name = ? WHERE id > ?", {"z", 1}, "ok [3,12]"},
      {"DELETE FROM t WHERE id = ?", {1}, "ok [1,12]"},
      // Not an INSERT, UPDATE or DELETE: the counts of the last one that was.
      {"CREATE TABLE u (x)", json::array(), "ok [1,12]"},
      {"SELECT * FROM t", json::array(), "ok [1,12]"},
  };
  for (const auto& s : steps) EXPECT_EQ(execute(db, s.query, s.values), s.answer) << s.query;
}

TEST_F(SqlServiceTest, DatabaseErrorsCarryTheExtendedCode) {
  const std::string db = "sqlite:errors.db";
  ASSERT_EQ(load(db), "ok \"" + db + "\"");
  // Several statements run in one execute. The answer, [1,1], comes from the last one, the insert
  // of parent 1.
  ASSERT_EQ(execute(db,
                    "CREATE TABLE parent (id INTEGER PRIMARY KEY, k TEXT UNIQUE);"
                    "CREATE TABLE child (p INTEGER REFERENCES parent(id));"
                    "CREATE TABLE people (\n  id INTEGER PRIMARY KEY,\n"
                    "  primaryName TEXT NOT NULL,\n  names TEXT\n);"
                    "CREATE TABLE checked (n INTEGER CHECK (n > 0));"
                    "INSERT INTO parent VALUES (1, 'one');"),
            "ok [1,1]");
  struct Case {
    std::string query;
    json values;
    std::string error;
  };
  // A UNIQUE failure on a plain column and one on the primary key give different extended codes,
  // as the first two constraint cases show.
  const Case cases[] = {
      {"SELEC 1", json::array(), "(code: 1) near \"SELEC\": syntax error"},
      {"SELECT * FROM nowhere", json::array(), "(code: 1) no such table: nowhere"},
      {"INSERT INTO parent VALUES (?, ?)", {2, "one"}, "(code: 2067) UNIQUE constraint failed: parent.k"},
      {"INSERT INTO parent VALUES (?, ?)", {1, "uno"}, "(code: 1555) UNIQUE constraint failed: parent.id"},
      {"INSERT INTO child VALUES (?)", {99}, "(code: 787) FOREIGN KEY constraint failed"},
      {"INSERT INTO people (id, primaryName) VALUES (?, ?)", {1, nullptr},
       "(code: 1299) NOT NULL constraint failed: people.primaryName"},
      {"INSERT INTO checked VALUES (?)", {0}, "(code: 275) CHECK constraint failed: n > 0"},
  };
  // Each failure is wrapped in the same prefix as the other database errors.
  for (const auto& c : cases) {
    EXPECT_EQ(execute(db, c.query, c.values), "error error returned from database: " + c.error)
        << c.query;
  }
  // A failing statement leaves the pool as it was.
  EXPECT_EQ(select(db, "SELECT k FROM parent"), R"(ok [{"k":"one"}])");
  // No error closed a connection: the one opened by the load is still the only one.
  EXPECT_EQ(sql_->pool(db)->size(), 1u);
}

TEST_F(SqlServiceTest, ThePersonTableRoundTrip) {
  // An absolute path inside the fake's temporary folder.
  const std::string db = "sqlite:" + (root_ + "/kelvaro.db");
  ASSERT_EQ(load(db), "ok \"" + db + "\"");
  ASSERT_EQ(execute(db,
                    "CREATE TABLE IF NOT EXISTS people (\n  id INTEGER PRIMARY KEY,\n"
                    "  primaryName TEXT NOT NULL,\n  names TEXT,\n"
                    "  namedRoles INTEGER DEFAULT 0,\n  ensembleRoles INTEGER DEFAULT 0,\n"
                    "  crew INTEGER DEFAULT 0\n);"),
            "ok [0,0]");
  EXPECT_EQ(execute(db,
                    "INSERT INTO people (id, primaryName, names, namedRoles, ensembleRoles, "
                    "crew) VALUES (?, ?, ?, ?, ?, ?)",
                    {5, "Anna Weber", "Anna Weber;Weber", 3, 0, 1}),
            "ok [1,5]");
  EXPECT_EQ(select(db, "SELECT id, primaryName FROM people WHERE primaryName = ? LIMIT 1;",
                   {"Anna Weber"}),
            R"(ok [{"id":5,"primaryName":"Anna Weber"}])");
  // The lower-case pattern matches the capitalised name because SQLite's LIKE ignores case for
  // ASCII letters.
  EXPECT_EQ(select(db,
                   "SELECT id, primaryName, names FROM people WHERE primaryName LIKE ? OR "
                   "names LIKE ? LIMIT 15;",
                   {"%weber%", "%weber%"}),
            R"(ok [{"id":5,"primaryName":"Anna Weber","names":"Anna Weber;Weber"}])");
  // Integer columns give integers back, unlike the 1.0 the argument test gets from a bare bound
  // number.
  EXPECT_EQ(select(db, "SELECT namedRoles, crew FROM people"), R"(ok [{"namedRoles":3,"crew":1}])");
}

TEST_F(SqlServiceTest, ArgumentsAreCheckedByKey) {
  ASSERT_EQ(load("sqlite:args.db"), "ok \"sqlite:args.db\"");
  struct Case {
    std::string command;
    json args;
    std::string answer;
  };
  // Each error names the argument by key and the command. The last case binds a number where no
  // column affinity turns it back into an integer, so it answers 1.0.
  const Case cases[] = {
      {"load", json::object(), "error invalid args `db` for command `load`: missing field `db`"},
      {"load", {{"db", 5}},
       "error invalid args `db` for command `load`: invalid type: integer `5`, expected a string"},
      {"execute", {{"db", "sqlite:args.db"}, {"query", "SELECT 1"}},
       "error invalid args `values` for command `execute`: missing field `values`"},
      {"execute", {{"db", "sqlite:args.db"}, {"query", "SELECT 1"}, {"values", "x"}},
       "error invalid args `values` for command `execute`: invalid type: string \"x\", "
       "expected a sequence"},
      {"select", {{"db", "sqlite:args.db"}, {"values", json::array()}},
       "error invalid args `query` for command `select`: missing field `query`"},
      {"close", {{"db", true}},
       "error invalid args `db` for command `close`: invalid type: boolean `true`, expected a "
       "string"},
      {"select", {{"db", "sqlite:args.db"}, {"query", "SELECT ? AS v"}, {"values", {1}}},
       R"(ok [{"v":1.0}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, c.args), c.answer) << c.args.dump();
}

TEST_F(SqlServiceTest, AThousandStatementsFromConcurrentCallersEachAnswerOnce) {
  const std::string db = "sqlite:busy.db";
  ASSERT_EQ(load(db), "ok \"" + db + "\"");
  ASSERT_EQ(execute(db, "CREATE TABLE hits (id INTEGER PRIMARY KEY, caller INTEGER)"), "ok [0,0]");
  // Every fifth call of each caller is a select, so 800 of the 1000 calls insert, and 800 rows
  // with 800 distinct ids are expected.
  constexpr int kCallers = 20, kEach = 50;
  std::mutex m;
  std::multiset<std::string> answers;
  std::atomic<size_t> most_open{0};
  std::atomic<bool> running{true};
  // Samples the pool's size about every millisecond to record the highest count seen.
  std::thread watcher([&] {
    while (running) {
      size_t open = sql_->pool(db)->size();
      size_t seen = most_open;
      // Raises most_open only when open is larger. A failed exchange reloads seen with the current
      // value and the loop checks again.
      while (open > seen && !most_open.compare_exchange_weak(seen, open)) {}
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        // Reads and writes mixed, so that several connections are in use at once.
        std::string answer = i % 5 == 4
                                 ? select(db, "SELECT count(*) AS n FROM hits WHERE caller = ?", {c})
                                 : execute(db, "INSERT INTO hits (caller) VALUES (?)", {c});
        std::lock_guard lock(m);
        // Successful answers are folded into ok, so each failure shows up as its own entry.
        answers.insert(answer.substr(0, 3) == "ok " ? "ok" : answer);
      }
    });
  }
  for (auto& t : callers) t.join();
  running = false;
  watcher.join();
  EXPECT_EQ(answers.size(), size_t{kCallers * kEach});
  EXPECT_EQ(answers.count("ok"), size_t{kCallers * kEach}) << *answers.rbegin();
  EXPECT_EQ(select(db, "SELECT count(*) AS n, count(DISTINCT id) AS d FROM hits"),
            "ok [{\"n\":" + std::to_string(kCallers * kEach * 4 / 5) +
                ",\"d\":" + std::to_string(kCallers * kEach * 4 / 5) + "}]");
  // The pool never had more than the default ten connections open.
  EXPECT_LE(most_open.load(), 10u);
}

TEST_F(SqlServiceTest, AnEleventhStatementWaitsForAFreeConnection) {
  const std::string db = "sqlite:full.db";
  ASSERT_EQ(load(db), "ok \"" + db + "\"");
  auto pool = sql_->pool(db);
  std::vector<Lease> held;
  held.reserve(10);
  // Holding ten leases fills the pool.
  for (int i = 0; i < 10; ++i) held.push_back(testing::take(pool));

  std::string answer;
  std::atomic<bool> answered{false};
  std::thread caller([&] {
    answer = execute(db, "CREATE TABLE waited (x)");
    answered = true;
  });
  // The statement has queued for a connection; the sleep shows it stays there.
  ASSERT_TRUE(eventually([&] { return pool->waiting() == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(answered);
  // Ending one lease hands its connection to the waiting statement.
  held.pop_back();
  caller.join();
  EXPECT_EQ(answer, "ok [0,0]");
}

TEST_F(SqlServiceTest, ACloseFailsTheCommandsWaitingForAConnection) {
  const std::string db = "sqlite:closing.db";
  ASSERT_EQ(load(db), "ok \"" + db + "\"");
  auto pool = sql_->pool(db);
  std::vector<Lease> held;
  held.reserve(10);
  for (int i = 0; i < 10; ++i) held.push_back(testing::take(pool));

  std::vector<std::string> answers(3);
  std::vector<std::thread> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.emplace_back([&, i] { answers[i] = select(db, "SELECT 1 AS one"); });
  }
  ASSERT_TRUE(eventually([&] { return pool->waiting() == 3; }));
  std::string closed;
  // The close runs on its own thread because it blocks until the ten held leases end.
  std::thread closer([&] { closed = call("close", {{"db", db}}); });
  // The waiting selects fail while the close itself is still blocked.
  for (auto& t : waiting) t.join();
  for (const auto& a : answers) EXPECT_EQ(a, "error " + std::string(kClosedPool));
  held.clear();  // the close waits for these
  closer.join();
  EXPECT_EQ(closed, "ok true");
  EXPECT_EQ(pool->size(), 0u);
}

TEST_F(SqlServiceTest, ALoadWaitsForRunningStatementsAndHoldsBackLaterOnes) {
  ASSERT_EQ(load("sqlite:held.db"), "ok \"sqlite:held.db\"");
  ASSERT_EQ(load("sqlite:free.db"), "ok \"sqlite:free.db\"");
  auto pool = sql_->pool("sqlite:held.db");
  std::vector<Lease> held;
  held.reserve(10);
  for (int i = 0; i < 10; ++i) held.push_back(testing::take(pool));

  std::mutex m;
  std::vector<std::string> finished;
  auto note = [&](const std::string& what) {
    std::lock_guard lock(m);
    finished.push_back(what);
  };
  std::thread running([&] {
    // This statement waits for a connection in held.db, and the load below must wait for it.
    EXPECT_EQ(execute("sqlite:held.db", "SELECT 1"), "ok [0,0]");
    note("statement");
  });
  ASSERT_TRUE(eventually([&] { return pool->waiting() == 1; }));
  std::thread loader([&] {
    EXPECT_EQ(load("sqlite:third.db"), "ok \"sqlite:third.db\"");
    note("load");
  });
  // loads_waiting shows the load has started waiting.
  ASSERT_TRUE(eventually([&] { return sql_->loads_waiting() == 1; }));
  bool load_was_in = false;
  // A statement on a different address that arrives after the load is held back as well.
  std::thread later([&] {
    EXPECT_EQ(execute("sqlite:free.db", "SELECT 1"), "ok [0,0]");
    // Nothing but the waiting load held this statement back, so the load had run by now.
    load_was_in = sql_->pool("sqlite:third.db") != nullptr;
    note("later statement");
  });
  // While all leases are out nothing finishes: the statement lacks a connection, the load waits
  // for the statement, and the later statement waits for the load.
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(m);
    EXPECT_TRUE(finished.empty()) << finished.front() << " did not wait";
  }
  // One released lease lets all three finish.
  held.pop_back();
  running.join();
  loader.join();
  later.join();
  EXPECT_TRUE(load_was_in);
  EXPECT_EQ(finished.size(), 3u);
}

TEST_F(SqlServiceTest, ExitClosesEveryPoolAndWaitsForEach) {
  ASSERT_EQ(load("sqlite:one.db"), "ok \"sqlite:one.db\"");
  ASSERT_EQ(load("sqlite:two.db"), "ok \"sqlite:two.db\"");
  ASSERT_EQ(call("close", {{"db", "sqlite:one.db"}}), "ok true");
  auto two = sql_->pool("sqlite:two.db");
  // A lease held outside the service keeps two.db's close, and so the exit, waiting.
  std::optional<Lease> in_use(testing::take(two));

  std::atomic<bool> exited{false};
  std::thread exiting([&] {
    service_.on_exit();
    exited = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(exited) << "the exit step did not wait for a connection in use";
  in_use.reset();
  exiting.join();
  // The pool closed before the exit stays closed.
  EXPECT_TRUE(sql_->pool("sqlite:one.db")->closed());
  EXPECT_TRUE(two->closed());
  EXPECT_EQ(two->size(), 0u);
  EXPECT_EQ(execute("sqlite:two.db", "SELECT 1"), "error " + std::string(kClosedPool));
}

// The first step of `execute` on the main thread: it takes the call only when an idle
// connection is at hand, and answers from the connection's worker.
class StartedExecute : public SqlServiceTest {
 protected:
  struct Outcome {
    bool taken = false;
    // Stays empty when the call was not taken or no answer came within 10 s.
    std::string answer;  // as call() gives it, once answered
  };
  // Hands the command the call and a Respond that fulfils a promise. on_answer runs before the
  // answer is set, so it sees the pool at the moment of answering.
  Outcome start(json args, std::function<void()> on_answer = {}) {
    auto call = std::make_shared<const Call>(make_call("execute", std::move(args)));
    auto answered = std::make_shared<std::promise<std::string>>();
    std::future<std::string> future = answered->get_future();
    Respond respond = [answered, on_answer](Result<Reply> reply) {
      if (on_answer) on_answer();
      answered->set_value(reply ? "ok " + std::get<ordered_json>(*reply).dump()
                                : "error " + reply.error());
    };
    Outcome out;
    // false means the call was not taken and is left to the task, so no answer is awaited.
    out.taken = service_.commands.at("execute").start(call, respond);
    if (out.taken && future.wait_for(10s) == std::future_status::ready) out.answer = future.get();
    return out;
  }
};

TEST_F(StartedExecute, AnswersAsTheTaskWouldWithTheConnectionAlreadyBack) {
  ASSERT_EQ(load("sqlite:fast.db"), "ok \"sqlite:fast.db\"");
  ASSERT_EQ(execute("sqlite:fast.db", "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"),
            "ok [0,0]");
  auto pool = sql_->pool("sqlite:fast.db");
  // 99 stays if on_answer never ran.
  size_t idle_at_answer = 99;
  auto first = start({{"db", "sqlite:fast.db"},
                      {"query", "INSERT INTO t (id, v) VALUES (?, ?)"},
                      {"values", {7, "seven"}}},
                     [&] { idle_at_answer = pool->idle(); });
  ASSERT_TRUE(first.taken);
  EXPECT_EQ(first.answer, "ok [1,7]");
  EXPECT_EQ(idle_at_answer, 1u) << "the connection was not given back before the answer";
  EXPECT_EQ(select("sqlite:fast.db", "SELECT * FROM t"), R"(ok [{"id":7,"v":"seven"}])");
  // A failing statement gives the service's own error text.
  auto failed = start({{"db", "sqlite:fast.db"}, {"query", "INSERT INTO t VALUES (7, 'again')"},
                       {"values", json::array()}});
  ASSERT_TRUE(failed.taken);
  // The same failing statement sent through the task gives the text to compare with.
  EXPECT_EQ(failed.answer, execute("sqlite:fast.db", "INSERT INTO t VALUES (7, 'again')"));
  // The failed statement also gave its connection back.
  EXPECT_EQ(pool->size(), 1u);
}

TEST_F(StartedExecute, LeavesToTheTaskWhatWouldNeedAWait) {
  ASSERT_EQ(load("sqlite:busy.db"), "ok \"sqlite:busy.db\"");
  ASSERT_EQ(load("sqlite:closed.db"), "ok \"sqlite:closed.db\"");
  ASSERT_EQ(call("close", {{"db", "sqlite:closed.db"}}), "ok true");
  auto busy = sql_->pool("sqlite:busy.db");
  // Holding busy.db's only connection leaves it no idle one.
  std::optional<Lease> held(testing::take(busy));
  const json none = json::array();
  struct Case {
    const char* what;
    json args;
  } cases[] = {
      {"an address never loaded", {{"db", "sqlite:never.db"}, {"query", "SELECT 1"}, {"values", none}}},
      {"a closed pool", {{"db", "sqlite:closed.db"}, {"query", "SELECT 1"}, {"values", none}}},
      {"no idle connection", {{"db", "sqlite:busy.db"}, {"query", "SELECT 1"}, {"values", none}}},
      {"arguments that do not read", {{"db", "sqlite:busy.db"}, {"query", "SELECT 1"}}},
  };
  // Each case makes start decline and leave the call to the task.
  for (const Case& c : cases) EXPECT_FALSE(start(c.args).taken) << c.what;
  held.reset();
  // A connection idle for longer than the test interval is tested by the task first.
  PoolOptions o;
  // With zero, every idle connection would need a ping, so start never finds one ready.
  o.ping_after_idle = 0ms;
  auto strict = std::make_shared<SqlService>(platform_, o);
  Service strict_service = make_sql_service(strict);
  ASSERT_TRUE(strict->load("sqlite:strict.db"));
  auto call = std::make_shared<const Call>(
      make_call("execute", {{"db", "sqlite:strict.db"}, {"query", "SELECT 1"}, {"values", none}}));
  // A declined call must not be answered from start.
  Respond respond = [](Result<Reply>) { ADD_FAILURE() << "answered a call it did not take"; };
  EXPECT_FALSE(strict_service.commands.at("execute").start(call, respond));
}

TEST_F(StartedExecute, ACloseWhileTheStatementRunsEndsOnceItHasRun) {
  ASSERT_EQ(load("sqlite:long.db"), "ok \"sqlite:long.db\"");
  auto pool = sql_->pool("sqlite:long.db");
  // Counting three million rows keeps the worker busy, so the close can arrive while the statement
  // runs.
  auto call = std::make_shared<const Call>(make_call(
      "execute", {{"db", "sqlite:long.db"},
                  {"query", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                            "WHERE x < 3000000) SELECT count(*) FROM c"},
                  {"values", json::array()}}));
  auto answered = std::make_shared<std::promise<std::string>>();
  auto answer = answered->get_future();
  Respond respond = [answered](Result<Reply> reply) {
    answered->set_value(reply ? std::get<ordered_json>(*reply).dump() : reply.error());
  };
  ASSERT_TRUE(service_.commands.at("execute").start(call, respond));
  // The close comes while the worker runs the statement, so the connection comes back on the
  // worker's own thread, which cannot wait for itself to end.
  auto closing = std::async(std::launch::async, [&] { return this->call("close", json::object()); });
  // The bounded wait turns a close stuck on the worker's own thread into a failure instead of a
  // hang.
  ASSERT_EQ(closing.wait_for(20s), std::future_status::ready) << "the close never ended";
  EXPECT_EQ(closing.get(), "ok true");
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  // [0,0] because a SELECT changes nothing on this fresh connection.
  EXPECT_EQ(answer.get(), "[0,0]");
  // The connection that came back on the worker thread was closed and is no longer counted.
  EXPECT_EQ(pool->size(), 0u);
  EXPECT_EQ(execute("sqlite:long.db", "SELECT 1"), "error " + std::string(kClosedPool));
}

class ShortTimeout : public SqlServiceTest {
 protected:
  static PoolOptions options() {
    PoolOptions o;
    // 100 ms instead of 30 s, so the timeout test ends quickly.
    o.acquire_timeout = 100ms;
    return o;
  }
  ShortTimeout() : SqlServiceTest(options()) {}
};

TEST_F(ShortTimeout, AStatementGivesUpWaitingForAConnection) {
  const std::string db = "sqlite:slow.db";
  ASSERT_EQ(load(db), "ok \"" + db + "\"");
  auto pool = sql_->pool(db);
  std::vector<Lease> held;
  held.reserve(10);
  for (int i = 0; i < 10; ++i) held.push_back(testing::take(pool));
  // With all ten leases held and no release coming, the statement gives up after 100 ms.
  EXPECT_EQ(execute(db, "SELECT 1"), "error " + std::string(kPoolTimedOut));
  held.clear();
  // Once the leases end, an idle connection serves the next statement.
  EXPECT_EQ(execute(db, "SELECT 1"), "ok [0,0]");
}

}  // namespace
}  // namespace kzv::sql
