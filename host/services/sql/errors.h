// The SQL service's error texts, which the page receives as the rejected call's text.
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace kzv::sql {

inline constexpr std::string_view kClosedPool = "attempted to acquire a connection on a closed pool";
inline constexpr std::string_view kPoolTimedOut =
    "pool timed out while waiting for an open connection";
inline constexpr std::string_view kWorkerCrashed =
    "attempted to communicate with a crashed background worker";

// "error returned from database: (code: N) message" with the connection's extended result code
// and message.
std::string database_error(sqlite3* db);
std::string database_error(int extended_code, std::string_view message);

// Input and output errors that happen outside SQLite.
std::string communication_error(std::string_view system_text);

inline std::string not_loaded(std::string_view address) {
  return "database " + std::string(address) + " not loaded";
}

}  // namespace kzv::sql
