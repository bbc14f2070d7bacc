/*
 * Tests a size-bounded statement cache keyed by SQL text, first on its own over an in-memory
 * SQLite database and then through a Connection. Each test counts the statements SQLite still
 * holds prepared, so finalizing on eviction, erase and destruction shows up as a drop in that
 * count. The Connection tests check that one text reuses one statement, that distinct texts stop
 * at 100, and that a text whose preparation failed runs once it becomes valid.
 */
#include "host/services/sql/statement_cache.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "host/services/sql/connection.h"
#include "host/services/sql/test_support.h"

namespace kzv::sql {
namespace {

using testing::TempDir;

// Walks SQLite's list of this connection's unfinalized statements, so the count covers everything
// prepared on db and not yet finalized, whoever prepared it.
int live_statements(sqlite3* db) {
  int n = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) ++n;
  return n;
}

TEST(StatementCache, LeastRecentlyUsedGoesFirstAndIsFinalized) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  {
    StatementCache cache(3);
    // An empty statements list marks a text that has not been filled yet. Only then is a statement
    // prepared and handed to the entry, so a repeated text prepares nothing new.
    auto fill = [&](const std::string& sql) {
      auto& entry = cache.get(sql);
      if (entry.statements.empty()) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
        entry.statements.push_back(stmt);
      }
    };
    fill("SELECT 1");
    fill("SELECT 2");
    fill("SELECT 3");
    fill("SELECT 1");  // now the most recently used
    fill("SELECT 4");  // pushes out "SELECT 2"
    EXPECT_TRUE(cache.contains("SELECT 1"));
    EXPECT_FALSE(cache.contains("SELECT 2"));
    EXPECT_TRUE(cache.contains("SELECT 3"));
    EXPECT_TRUE(cache.contains("SELECT 4"));
    EXPECT_EQ(cache.size(), 3u);
    // Three statements for three entries: the statement of the evicted "SELECT 2" was finalized,
    // not just dropped from the map.
    EXPECT_EQ(live_statements(db), 3);
    cache.erase("SELECT 3");
    EXPECT_EQ(live_statements(db), 2);
  }
  // Destroying the cache must finalize what it still holds; sqlite3_close answers SQLITE_BUSY
  // while any statement remains, so the close check fails too if one leaked.
  EXPECT_EQ(live_statements(db), 0);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

// What a connection keeps prepared, counted on its own worker.
int prepared_on(Connection& conn) {
  int n = -1;
  // n stays -1 if the work never ran on the worker.
  auto ran = conn.run([&](sqlite3* db) { n = live_statements(db); });
  EXPECT_TRUE(ran.ok());
  return n;
}

TEST(StatementCache, ConnectionReusesStatementsAndKeepsAtMostAHundred) {
  TempDir dir;
  ASSERT_TRUE(create_database(dir / "c.db").ok());
  auto conn = Connection::open(dir / "c.db", {});
  ASSERT_TRUE(conn.ok()) << conn.error();
  ASSERT_TRUE((*conn)->execute("CREATE TABLE t (i INTEGER)", json::array()).ok());
  // Taken after CREATE TABLE, so the checks below count only what the following calls add.
  const int base = prepared_on(**conn);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE((*conn)->execute("INSERT INTO t VALUES (?)", json::array({i})).ok());
  }
  // Twenty inserts of one text with different bound values add a single statement, because the
  // values are bound and are not part of the text.
  EXPECT_EQ(prepared_on(**conn), base + 1);
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE((*conn)->select("SELECT " + std::to_string(i), json::array()).ok());
  }
  // 150 distinct texts pass the bound, and the total of everything prepared on the connection is
  // then exactly 100.
  EXPECT_EQ(prepared_on(**conn), 100);
}

TEST(StatementCache, FailedPreparationIsNotKept) {
  TempDir dir;
  ASSERT_TRUE(create_database(dir / "c.db").ok());
  auto conn = Connection::open(dir / "c.db", {});
  ASSERT_TRUE(conn.ok());
  const std::string later = "INSERT INTO later VALUES (1)";
  auto first = (*conn)->execute(later, json::array());
  EXPECT_EQ(first.error(), "error returned from database: (code: 1) no such table: later");
  // Once the table exists the same text runs: nothing stale was kept for it.
  ASSERT_TRUE((*conn)->execute("CREATE TABLE later (x)", json::array()).ok());
  auto second = (*conn)->execute(later, json::array());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->rows_affected, 1);
}

}  // namespace
}  // namespace kzv::sql
