// Binding by JSON kind and row conversion by storage class, run on a real connection.
#include "host/services/sql/values.h"

#include <gtest/gtest.h>

#include <regex>

#include "host/services/sql/connection.h"
#include "host/services/sql/test_support.h"

namespace kzv::sql {
namespace {

using testing::TempDir;

// Each test gets a fresh database file in its own temporary folder and a Connection to it. They
// are made in SetUp so that a failed ASSERT ends the test.
class Values : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(create_database(dir_ / "v.db").ok());
    auto conn = Connection::open(dir_ / "v.db", {});
    ASSERT_TRUE(conn.ok()) << conn.error();
    conn_ = std::move(*conn);
  }

  void exec(const std::string& sql, const json& values = json::array()) {
    auto done = conn_->execute(sql, values);
    ASSERT_TRUE(done.ok()) << sql << ": " << done.error();
  }

  // The rows as compact JSON text, so that 5 and 5.0 stay apart.
  std::string rows(const std::string& sql, const json& values = json::array()) {
    // Errors come back as "error: " plus the message, so a case can expect a failure as a plain
    // string.
    auto blocks = conn_->select(sql, values);
    if (!blocks) return "error: " + blocks.error();
    return rows_to_json(*blocks).dump();
  }

  TempDir dir_;
  std::unique_ptr<Connection> conn_;
};

// Each value is bound by its JSON kind, and then the column's declared affinity converts it. Every
// JSON number is bound as a double, so 5 becomes 5.0: an INTEGER column turns it back to 5, a TEXT
// column keeps "5.0", and a column with no declared type keeps the real. 9007199254740993 has no
// exact double, so it arrives as 9007199254740992. Booleans, arrays and objects are stored as
// their JSON text, and the text "7" in an INTEGER column becomes 7.
TEST_F(Values, BoundByJsonKindThenColumnAffinity) {
  struct Case {
    std::string column_type;
    json value;
    std::string stored;  // [{"v":..,"t":typeof}]
  };
  const Case cases[] = {
      {"INTEGER", 5, R"([{"v":5,"t":"integer"}])"},
      {"TEXT", 5, R"([{"v":"5.0","t":"text"}])"},
      {"REAL", 5, R"([{"v":5.0,"t":"real"}])"},
      {"", 5, R"([{"v":5.0,"t":"real"}])"},
      {"INTEGER", 5.5, R"([{"v":5.5,"t":"real"}])"},
      {"INTEGER", 9007199254740993ULL, R"([{"v":9007199254740992,"t":"integer"}])"},
      {"INTEGER", -3, R"([{"v":-3,"t":"integer"}])"},
      {"TEXT", true, R"([{"v":"true","t":"text"}])"},
      {"INTEGER", false, R"([{"v":"false","t":"text"}])"},
      {"TEXT", json::array({1, "a", nullptr}), R"([{"v":"[1,\"a\",null]","t":"text"}])"},
      {"TEXT", json::object({{"k", json::array({true})}}), R"([{"v":"{\"k\":[true]}","t":"text"}])"},
      {"TEXT", "plain", R"([{"v":"plain","t":"text"}])"},
      {"INTEGER", "7", R"([{"v":7,"t":"integer"}])"},
      {"TEXT", "", R"([{"v":"","t":"text"}])"},
      {"TEXT", nullptr, R"([{"v":null,"t":"null"}])"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // One table per case, t0, t1 and so on, so no case reads another case's row.
    const std::string table = "t" + std::to_string(n++);
    exec("CREATE TABLE " + table + " (v " + c.column_type + ")");
    exec("INSERT INTO " + table + " (v) VALUES (?)", json::array({c.value}));
    EXPECT_EQ(rows("SELECT v, typeof(v) AS t FROM " + table), c.stored)
        << c.column_type << " <- " << c.value.dump();
  }
}

TEST_F(Values, ParameterPositions) {
  struct Case {
    std::string sql;
    json values;
    std::string answer;
  };
  // Bare "?" takes its values in order, and "?N" or "$N" takes the N-th. Values left over are
  // ignored, and a parameter with no value reads as null.
  const Case cases[] = {
      {"SELECT ? AS a, ? AS b, ? AS c", {"x", "y"}, R"([{"a":"x","b":"y","c":null}])"},
      {"SELECT ?2 AS a, ?1 AS b", {"x", "y"}, R"([{"a":"y","b":"x"}])"},
      {"SELECT $2 AS a, $1 AS b, $2 AS c", {"x", "y"}, R"([{"a":"y","b":"x","c":"y"}])"},
      {"SELECT ?1 AS a, $1 AS b", {"x"}, R"([{"a":"x","b":"x"}])"},
      // A parameter past the values does not stop the ones after it from being bound.
      {"SELECT ?3 AS a, ?1 AS b", {"x"}, R"([{"a":null,"b":"x"}])"},
      {"SELECT $3 AS a, $1 AS b", {"x"}, R"([{"a":null,"b":"x"}])"},
      // A bare "?" after "?N" is the one after the highest so far, as in SQLite.
      {"SELECT ?2 AS a, ? AS b", {"x", "y", "z"}, R"([{"a":"y","b":"z"}])"},
      {"SELECT ? AS a, ?1 AS b, ? AS c", {"x", "y"}, R"([{"a":"x","b":"x","c":"y"}])"},
      {"SELECT ? AS a", {"x", "y", "z"}, R"([{"a":"x"}])"},
      {"SELECT ? AS a", json::array(), R"([{"a":null}])"},
      {"SELECT 1 AS a", {"unused"}, R"([{"a":1}])"},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.sql, c.values), c.answer) << c.sql;
}

TEST_F(Values, OtherParameterNamesAreRefused) {
  // Named forms are refused, and so is "$" followed by anything but digits. "$0" is refused
  // because numbered_parameter answers 0 for it, which bind_values treats as an unsupported name.
  for (const std::string name : {":name", "@name", "$name", "$1x", "$0"}) {
    const std::string text = rows("SELECT " + name + " AS a", json::array({"x"}));
    EXPECT_EQ(text, "error: unsupported parameter name `" + name +
                        "`: parameters are written as ?, ?N or $N");
  }
}

TEST_F(Values, AnonymousParametersCountAcrossTheStatementsOfOneText) {
  // One text holding three statements. The second INSERT's bare "?" goes on from where the first
  // stopped, through the anonymous counter that bind_values advances, so it takes "q" instead of
  // taking "p" again.
  exec("CREATE TABLE m (a TEXT); INSERT INTO m VALUES (?); INSERT INTO m VALUES (?);",
       json::array({"p", "q"}));
  EXPECT_EQ(rows("SELECT a FROM m ORDER BY rowid"), R"([{"a":"p"},{"a":"q"}])");
}

TEST_F(Values, RowsByStorageClass) {
  struct Case {
    std::string sql, answer;
  };
  // BLOBs come back as lists of byte values, text that is not valid UTF-8 comes back as null, and
  // 1e999 overflows to infinity, which also becomes null. A repeated column name keeps its first
  // place and its last value, so "a":3 comes before "b":2. A query with no rows gives an empty
  // list.
  const Case cases[] = {
      {"SELECT x'0102ff' AS b", R"([{"b":[1,2,255]}])"},
      {"SELECT x'' AS b", R"([{"b":[]}])"},
      {"SELECT CAST(x'c328' AS TEXT) AS t", R"([{"t":null}])"},
      {"SELECT CAST(x'eda080' AS TEXT) AS t", R"([{"t":null}])"},
      {"SELECT 'K\xC3\xA4the' AS t", "[{\"t\":\"K\xC3\xA4the\"}]"},
      {"SELECT 1e999 AS r, -1e999 AS s", R"([{"r":null,"s":null}])"},
      {"SELECT 1.5 AS r", R"([{"r":1.5}])"},
      {"SELECT 9223372036854775807 AS i, -9223372036854775808 AS j",
       R"([{"i":9223372036854775807,"j":-9223372036854775808}])"},
      {"SELECT NULL AS n", R"([{"n":null}])"},
      {"SELECT 1 AS a, 2 AS b, 3 AS a", R"([{"a":3,"b":2}])"},
      {"SELECT 'x' AS a, 'x' AS a", R"([{"a":"x"}])"},
      {"SELECT 1 AS z, 2 AS a", R"([{"z":1,"a":2}])"},
      {"SELECT 1 AS a WHERE 0", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(rows(c.sql), c.answer) << c.sql;
}

TEST_F(Values, DeclaredTypesPlayNoPart) {
  // FOO, DATETIME and BOOLEAN all get NUMERIC affinity. The flag is bound as the double 1.0 and
  // stored as the integer 1, "12" becomes 12, and "bar" stays text. The reading side looks only at
  // storage classes.
  exec("CREATE TABLE d (at DATETIME DEFAULT CURRENT_TIMESTAMP, flag BOOLEAN, n NUMERIC, x FOO)");
  exec("INSERT INTO d (flag, n, x) VALUES (?, ?, ?)", json::array({1, "12", "bar"}));
  auto blocks = conn_->select("SELECT at, flag, n, x FROM d", json::array());
  ASSERT_TRUE(blocks.ok()) << blocks.error();
  const auto row = rows_to_json(*blocks).at(0);
  // The CURRENT_TIMESTAMP default stores text of the form "YYYY-MM-DD HH:MM:SS".
  EXPECT_TRUE(std::regex_match(row["at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << row.dump();
  EXPECT_EQ(row["flag"].dump(), "1");
  EXPECT_EQ(row["n"].dump(), "12");
  EXPECT_EQ(row["x"].dump(), "\"bar\"");
}

TEST_F(Values, RowsBeyondTheRowQueueAllArrive) {
  // Far more rows than the 50 the queue holds, and several statements' blocks in one text.
  auto blocks = conn_->select(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
      "SELECT i FROM n; SELECT 'last' AS tag;",
      json::array());
  ASSERT_TRUE(blocks.ok()) << blocks.error();
  const auto all = rows_to_json(*blocks);
  // 5000 rows from the recursive query plus one from the second statement make 5001. Index 4999 is
  // the last counted row and index 5000 is the tag row, so the blocks keep their statement order.
  ASSERT_EQ(all.size(), 5001u);
  EXPECT_EQ(all[0].dump(), R"({"i":1})");
  EXPECT_EQ(all[4999].dump(), R"({"i":5000})");
  EXPECT_EQ(all[5000].dump(), R"({"tag":"last"})");
}

}  // namespace
}  // namespace kzv::sql
