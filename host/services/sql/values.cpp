#include "host/services/sql/values.h"

#include <cmath>
#include <string_view>

#include <sqlite3.h>

#include "host/services/sql/errors.h"
#include "host/util/percent.h"

namespace kzv::sql {

namespace {

// The value number that a parameter name asks for; 0 for a name of another form.
size_t numbered_parameter(std::string_view name) {
  if (name.size() < 2 || (name[0] != '?' && name[0] != '$')) return 0;
  size_t n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<size_t>(c - '0');
    if (n > 1'000'000) return 0;  // far beyond SQLite's own limit of 32766 parameters
  }
  return n;
}

int bind_one(sqlite3_stmt* stmt, int index, const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return sqlite3_bind_null(stmt, index);
    case json::value_t::string: {
      const auto& text = value.get_ref<const std::string&>();
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC,
                                 SQLITE_UTF8);
    }
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return sqlite3_bind_double(stmt, index, value.get<double>());
    default: {
      // true, false, arrays and objects travel as their JSON text.
      const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
      return sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
    }
  }
}

}  // namespace

Result<void> bind_values(sqlite3_stmt* stmt, const json& values, size_t& anonymous) {
  const int count = sqlite3_bind_parameter_count(stmt);
  const size_t available = values.is_array() ? values.size() : 0;
  size_t last_nameless = 0;
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    size_t n;
    if (name == nullptr) {
      // A bare "?" has SQLite's own number: one past the highest before it, so in a text of
      // bare "?" only, the i-th takes the i-th value. Earlier statements of the same text
      // have used up the first values.
      n = anonymous + static_cast<size_t>(i);
      last_nameless = static_cast<size_t>(i);
    } else {
      n = numbered_parameter(name);
      if (n == 0) {
        return err(std::string("unsupported parameter name `") + name +
                   "`: parameters are written as ?, ?N or $N");
      }
    }
    // A parameter past the last value is left unbound, which SQLite reads as NULL; later
    // parameters may still have values, so keep going.
    if (n > available) continue;
    const int rc = bind_one(stmt, i, values[n - 1]);
    if (rc != SQLITE_OK) return err(database_error(sqlite3_db_handle(stmt)));
  }
  anonymous += last_nameless;
  return Ok{};
}

std::vector<SqlValue> read_row(sqlite3_stmt* stmt) {
  const int count = sqlite3_column_count(stmt);
  std::vector<SqlValue> row;
  row.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        row.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, i)));
        break;
      case SQLITE_FLOAT:
        row.emplace_back(sqlite3_column_double(stmt, i));
        break;
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        const int size = sqlite3_column_bytes(stmt, i);
        row.emplace_back(std::string(text ? text : "", static_cast<size_t>(size)));
        break;
      }
      case SQLITE_BLOB: {
        const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
        const int size = sqlite3_column_bytes(stmt, i);
        Blob blob;
        if (data) blob.bytes.assign(data, data + size);
        row.emplace_back(std::move(blob));
        break;
      }
      default:
        row.emplace_back(nullptr);
    }
  }
  return row;
}

ordered_json value_to_json(const SqlValue& value) {
  struct Visitor {
    ordered_json operator()(std::nullptr_t) const { return nullptr; }
    ordered_json operator()(int64_t v) const { return v; }
    ordered_json operator()(double v) const {
      if (!std::isfinite(v)) return nullptr;
      return v;
    }
    ordered_json operator()(const std::string& v) const {
      if (!is_utf8(v)) return nullptr;
      return v;
    }
    ordered_json operator()(const Blob& v) const {
      ordered_json bytes = ordered_json::array();
      for (uint8_t b : v.bytes) bytes.push_back(b);
      return bytes;
    }
  };
  return std::visit(Visitor{}, value);
}

ordered_json row_to_json(const std::vector<std::string>& columns,
                         const std::vector<SqlValue>& row) {
  ordered_json object = ordered_json::object();
  for (size_t i = 0; i < columns.size() && i < row.size(); ++i) {
    // operator[] on an existing key replaces its value in place, which is the rule for a
    // repeated column name.
    object[columns[i]] = value_to_json(row[i]);
  }
  return object;
}

ordered_json rows_to_json(const std::vector<RowBlock>& blocks) {
  ordered_json rows = ordered_json::array();
  for (const auto& block : blocks) {
    for (const auto& row : block.rows) rows.push_back(row_to_json(*block.columns, row));
  }
  return rows;
}

}  // namespace kzv::sql
