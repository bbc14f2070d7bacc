// How values cross between the page's JSON and SQLite: parameters bound by their JSON kind,
// and stored values turned back into JSON by their storage class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/util/result.h"

struct sqlite3_stmt;

namespace kzv::sql {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// A value as SQLite stored it, copied out of the statement so it outlives the next step.
struct Blob {
  std::vector<uint8_t> bytes;
};
using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string, Blob>;

// The rows of one statement, all sharing its column names.
struct RowBlock {
  std::shared_ptr<const std::vector<std::string>> columns;
  std::vector<std::vector<SqlValue>> rows;
};

// Binds `values` to the parameters of `stmt`. "?N" and "$N" take the N-th value; a bare "?"
// takes the next one, counted on from the values that the bare "?" of earlier statements of the
// same text took (`anonymous`, advanced here). A parameter without a value stays NULL; any other
// parameter name fails. The binding borrows the strings of `values`, which must outlive the
// statement's run.
Result<void> bind_values(sqlite3_stmt* stmt, const json& values, size_t& anonymous);

// Copies the current row of `stmt`.
std::vector<SqlValue> read_row(sqlite3_stmt* stmt);

// One stored value as JSON: infinite numbers and text that is not UTF-8 become null, a BLOB a
// list of its byte values.
ordered_json value_to_json(const SqlValue& value);

// One row as an object keyed by column name in column order; a repeated name keeps the place
// of its first column and the value of its last.
ordered_json row_to_json(const std::vector<std::string>& columns,
                         const std::vector<SqlValue>& row);

// Every row of every block, in order.
ordered_json rows_to_json(const std::vector<RowBlock>& blocks);

}  // namespace kzv::sql
