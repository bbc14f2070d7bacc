/*
 * Formats the service's error texts: SQLite failures get a prefix, the extended code and the
 * message, and system failures get their own prefix.
 */
#include "host/services/sql/errors.h"

#include <sqlite3.h>

namespace kzv::sql {

// Example: database_error(1, "oops") gives "error returned from database: (code: 1) oops".
std::string database_error(int extended_code, std::string_view message) {
  return "error returned from database: (code: " + std::to_string(extended_code) + ") " +
         std::string(message);
}

std::string database_error(sqlite3* db) {
  // A null handle carries no message, so SQLITE_NOMEM's text stands in its place.
  if (db == nullptr) return database_error(SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM));
  return database_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

std::string communication_error(std::string_view system_text) {
  return "error communicating with database: " + std::string(system_text);
}

}  // namespace kzv::sql
