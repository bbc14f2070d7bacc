// Inserts rows of the person table's shape one statement at a time, each committed on its own,
// first through the SQL service's execute command and then through a bare SQLite loop with the
// same settings (WAL, synchronous NORMAL, one reused prepared statement), and prints both rates
// and what the service adds.
//
//   kzv_sql_bench [rows per run, default 50000] [runs, default 3]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/platform/fake/fake_platform.h"
#include "host/services/sql/sql_service.h"

namespace {

using Clock = std::chrono::steady_clock;
using kzv::json;

constexpr const char* kCreate =
    "CREATE TABLE IF NOT EXISTS people (\n  id INTEGER PRIMARY KEY,\n"
    "  primaryName TEXT NOT NULL,\n  names TEXT,\n  namedRoles INTEGER DEFAULT 0,\n"
    "  ensembleRoles INTEGER DEFAULT 0,\n  crew INTEGER DEFAULT 0\n);";
constexpr const char* kInsert =
    "INSERT INTO people (id, primaryName, names, namedRoles, ensembleRoles, crew) "
    "VALUES (?, ?, ?, ?, ?, ?)";

std::string primary_name(int i) { return "Person Nummer " + std::to_string(i); }
std::string names_of(int i) {
  return "Person Nummer " + std::to_string(i) + ";Nummer " + std::to_string(i);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "kzv_sql_bench: %s\n", what.c_str());
  std::exit(1);
}

// Rows per second through the service, as the bridge would hand each call over.
double through_service(kzv::platform::Platform& platform, int rows) {
  auto sql = std::make_shared<kzv::sql::SqlService>(platform);
  kzv::Service service = kzv::sql::make_sql_service(sql);
  const std::string db = "sqlite:service.db";
  auto call = [&](const std::string& name, json args) {
    kzv::Call c;
    c.command = "plugin:sql|" + name;
    c.service = "sql";
    c.name = name;
    c.payload = std::move(args);
    auto reply = service.commands.at(name).run(c);
    if (!reply) fail(name + ": " + reply.error());
  };
  call("load", {{"db", db}});
  call("execute", {{"db", db}, {"query", kCreate}, {"values", json::array()}});
  const auto start = Clock::now();
  for (int i = 0; i < rows; ++i) {
    call("execute", {{"db", db},
                     {"query", kInsert},
                     {"values", {i + 1, primary_name(i), names_of(i), i % 7, i % 3, i % 5}}});
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  call("close", json::object());
  return rows / seconds;
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    fail(std::string(what) + ": " + sqlite3_errmsg(db));
  }
}

// Rows per second with SQLite alone and the same settings.
double bare(const std::string& dir, int rows) {
  const std::string file = dir + "/bare.db";
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(file.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr),
        db, "open");
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  check(sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; "
                     "PRAGMA synchronous = NORMAL;",
                     nullptr, nullptr, nullptr),
        db, "settings");
  check(sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr), db, "create");
  sqlite3_stmt* stmt = nullptr;
  check(sqlite3_prepare_v3(db, kInsert, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr), db,
        "prepare");
  const auto start = Clock::now();
  for (int i = 0; i < rows; ++i) {
    const std::string name = primary_name(i), names = names_of(i);
    // Numbers go in as REAL, as the service binds them.
    sqlite3_bind_double(stmt, 1, i + 1);
    sqlite3_bind_text(stmt, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 3, names.data(), static_cast<int>(names.size()), SQLITE_STATIC);
    sqlite3_bind_double(stmt, 4, i % 7);
    sqlite3_bind_double(stmt, 5, i % 3);
    sqlite3_bind_double(stmt, 6, i % 5);
    check(sqlite3_step(stmt), db, "insert");
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return rows / seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 50'000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  if (rows <= 0 || runs <= 0) fail("usage: kzv_sql_bench [rows] [runs]");

  std::vector<double> service_rates, bare_rates, ratios;
  for (int run = 0; run < runs; ++run) {
    // Fresh files every run (the fake's folders are temporary), and the two loops take turns
    // going first.
    kzv::platform::FakePlatform platform;
    const std::string dir = platform.temp_root();
    double s, b;
    if (run % 2 == 0) {
      s = through_service(platform, rows);
      b = bare(dir, rows);
    } else {
      b = bare(dir, rows);
      s = through_service(platform, rows);
    }
    service_rates.push_back(s);
    bare_rates.push_back(b);
    ratios.push_back(b / s);
    std::printf("run %d: service %.0f rows/s (%.1f us/row), bare SQLite %.0f rows/s (%.1f us/row)\n",
                run + 1, s, 1e6 / s, b, 1e6 / b);
  }
  const double s = median(service_rates), b = median(bare_rates);
  std::printf("median of %d runs of %d person rows, one autocommit insert each:\n", runs, rows);
  std::printf("  through the SQL service: %.0f rows/s (%.1f us/row)\n", s, 1e6 / s);
  std::printf("  bare SQLite loop:        %.0f rows/s (%.1f us/row)\n", b, 1e6 / b);
  const double r = median(ratios);
  std::printf("  service time / bare time, median of the runs: %.3f (the service adds %.1f %%; "
              "goal: at most 25 %%)\n",
              r, (r - 1) * 100);
  return 0;
}
