// What the SQL service's tests share: a temporary folder, database files made behind the
// service's back, and a way to hold a pool's connections.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/services/sql/pool.h"
#include "host/testing/temp_dir.h"

namespace kzv::sql::testing {

using kzv::testing::TempDir;

// The journal mode stored in a database file, read with a connection of its own.
inline std::string journal_mode_of(const std::string& file) {
  sqlite3* db = nullptr;
  std::string mode;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  return mode;
}

// Creates a database file in the rollback-journal mode, with one table.
inline void make_rollback_database(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db, "PRAGMA journal_mode = DELETE; CREATE TABLE kept (x INTEGER);", nullptr,
               nullptr, nullptr);
  sqlite3_close_v2(db);
}

// A connection that the test holds, so that the pool has one fewer to give.
inline Lease take(const std::shared_ptr<Pool>& pool) {
  auto lease = pool->acquire();
  if (!lease) {
    ADD_FAILURE() << "no connection: " << lease.error();
    std::abort();
  }
  return std::move(lease).value();
}

}  // namespace kzv::sql::testing
