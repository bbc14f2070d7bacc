/*
 * Tests arg<T>() for each supported argument type, checking both the values read and the full
 * error texts. call_with gives every call the short name "mkdir", so every failure must start with
 * "invalid args `k` for command `mkdir`: ". Only the reason after that prefix varies from case to
 * case.
 */
#include "host/core/args.h"

#include <gtest/gtest.h>

namespace kzv {
namespace {

// Only name reaches the error texts; command and service are set to keep the call complete.
Call call_with(json args) {
  Call c;
  c.command = "plugin:fs|mkdir";
  c.service = "fs";
  c.name = "mkdir";
  c.payload = std::move(args);
  return c;
}

// Gives "ok" on success, or else the whole error text, prefix included.
template <class T>
std::string reason_of(const json& value) {
  auto r = arg<T>(call_with({{"k", value}}), "k");
  return r ? "ok" : r.error();
}

// One object holds a value of each kind. The unsigned 5000000000 is beyond 32 bits, so it also
// proves that u64 reads the full range.
TEST(Args, ReadsEachType) {
  const Call c = call_with({{"s", "x"},
                            {"b", true},
                            {"i", -5},
                            {"u", 5000000000ull},
                            {"d", 1.5},
                            {"n", 3},
                            {"v", {"a", "b"}},
                            {"z", nullptr},
                            {"o", {{"a", 1}}}});
  EXPECT_EQ(*arg<std::string>(c, "s"), "x");
  EXPECT_TRUE(*arg<bool>(c, "b"));
  EXPECT_EQ(*arg<int64_t>(c, "i"), -5);
  EXPECT_EQ(*arg<int>(c, "i"), -5);
  EXPECT_EQ(*arg<uint64_t>(c, "u"), 5000000000ull);
  EXPECT_EQ(*arg<double>(c, "d"), 1.5);
  EXPECT_EQ(*arg<double>(c, "n"), 3.0);  // a whole number reads as a float
  EXPECT_EQ(*arg<uint32_t>(c, "n"), 3u);
  EXPECT_EQ(*arg<std::vector<std::string>>(c, "v"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*arg<json>(c, "o"), json({{"a", 1}}));
  EXPECT_FALSE(*arg<std::optional<std::string>>(c, "z"));        // null
  EXPECT_FALSE(*arg<std::optional<std::string>>(c, "missing"));  // absent
  EXPECT_EQ(**arg<std::optional<int64_t>>(c, "i"), -5);
}

TEST(Args, FailuresCarryTheInvalidArgsText) {
  struct Case {
    std::string reason;
    std::string expected;
  };
  // Between them, the string cases cover every kind describe_json names. The integer cases hit
  // both ends of the range checks: -1 for u32 and one past the maximum for u32, i32 and i64.
  const Case cases[] = {
      {reason_of<std::string>(5), "invalid type: integer `5`, expected a string"},
      {reason_of<std::string>(-5), "invalid type: integer `-5`, expected a string"},
      {reason_of<std::string>(1.5), "invalid type: floating point `1.5`, expected a string"},
      {reason_of<std::string>(true), "invalid type: boolean `true`, expected a string"},
      {reason_of<std::string>(nullptr), "invalid type: null, expected a string"},
      {reason_of<std::string>(json::array()), "invalid type: sequence, expected a string"},
      {reason_of<std::string>(json::object()), "invalid type: map, expected a string"},
      {reason_of<bool>("yes"), "invalid type: string \"yes\", expected a boolean"},
      {reason_of<uint32_t>(-1), "invalid value: integer `-1`, expected u32"},
      {reason_of<uint32_t>(4294967296ull), "invalid value: integer `4294967296`, expected u32"},
      {reason_of<int>(3000000000ull), "invalid value: integer `3000000000`, expected i32"},
      {reason_of<int64_t>(18446744073709551615ull),
       "invalid value: integer `18446744073709551615`, expected i64"},
      {reason_of<uint64_t>(2.0), "invalid type: floating point `2.0`, expected u64"},
      {reason_of<double>("1"), "invalid type: string \"1\", expected f64"},
      {reason_of<std::vector<std::string>>("a"), "invalid type: string \"a\", expected a sequence"},
      {reason_of<std::vector<std::string>>(json::array({"a", 1})),
       "invalid type: integer `1`, expected a string"},
      {reason_of<std::optional<std::string>>(5), "invalid type: integer `5`, expected a string"},
      {reason_of<std::string>("q\"uote\\"), "ok"},
  };
  // "ok" marks the case that must succeed: a string holding a quote and a backslash is read, not
  // refused.
  for (const auto& c : cases) {
    if (c.expected == "ok") {
      EXPECT_EQ(c.reason, "ok");
      continue;
    }
    EXPECT_EQ(c.reason, "invalid args `k` for command `mkdir`: " + c.expected);
  }
  EXPECT_EQ(arg<std::string>(call_with(json::object()), "path").error(),
            "invalid args `path` for command `mkdir`: missing field `path`");
  // The quote and the backslash come back escaped inside the double quotes.
  EXPECT_EQ(describe_json("a\"b\\c"), "string \"a\\\"b\\\\c\"");
}

// A raw body reads as an empty object, so every required argument is reported as missing rather
// than as a type error.
TEST(Args, ARawBodyHasNoArguments) {
  Call c = call_with({});
  c.payload = Bytes{1, 2};
  EXPECT_TRUE(call_args(c).is_object());
  EXPECT_TRUE(call_args(c).empty());
  EXPECT_EQ(arg<std::string>(c, "path").error(),
            "invalid args `path` for command `mkdir`: missing field `path`");
}

}  // namespace
}  // namespace kzv
