/*
 * Table-driven tests for the three address functions. Each case lists an input and its expected
 * output, and one loop checks every case, tagging a failure with its input.
 */
#include "host/services/sql/address.h"

#include <gtest/gtest.h>

namespace kzv::sql {
namespace {

TEST(AddressPath, SchemeIsCheckedBeforeTheFirstColon) {
  struct Case {
    std::string address;
    bool ok;
    std::string path_or_error;
  };
  const Case cases[] = {
      {"sqlite:kelvaro.db", true, "kelvaro.db"},
      {"sqlite:/abs/kelvaro.db", true, "/abs/kelvaro.db"},
      {"sqlite:", true, ""},
      {"sqlite:a:b", true, "a:b"},
      {"sqlite://x.db", true, "//x.db"},
      {"mysql:x.db", false, "invalid connection url: mysql:x.db"},
      {"SQLITE:x.db", false, "invalid connection url: SQLITE:x.db"},
      {"kelvaro.db", false, "invalid connection url: kelvaro.db"},
      {"", false, "invalid connection url: "},
      {":x.db", false, "invalid connection url: :x.db"},
  };
  for (const auto& c : cases) {
    auto path = address_path(c.address);
    // ASSERT stops the loop before a failed result is dereferenced or a success is asked for its
    // error.
    ASSERT_EQ(path.ok(), c.ok) << c.address;
    EXPECT_EQ(c.ok ? *path : path.error(), c.path_or_error) << c.address;
  }
}

TEST(JoinPath, RelativeGoesInsideAbsoluteReplaces) {
  struct Case {
    std::string dir, path, joined;
  };
  // An empty path still gets the separator, so "/cfg/app" with "" gives "/cfg/app/".
  const Case cases[] = {
      {"/cfg/app", "kelvaro.db", "/cfg/app/kelvaro.db"},
      {"/cfg/app/", "kelvaro.db", "/cfg/app/kelvaro.db"},
      {"/cfg/app", "sub/x.db", "/cfg/app/sub/x.db"},
      {"/cfg/app", "/data/kelvaro.db", "/data/kelvaro.db"},
      {"/cfg/app", "", "/cfg/app/"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_path(c.dir, c.path), c.joined) << c.path;
}

TEST(DatabaseFile, PercentDecodedUpToTheQuery) {
  struct Case {
    std::string connection_string, file;
  };
  // The cut at the first literal "?" comes before decoding, so "%3F" survives as a "?" inside the
  // name. A malformed "%zz" passes through unchanged, and "%C3%A4" comes out as two raw bytes.
  const Case cases[] = {
      {"sqlite:/cfg/kelvaro.db", "/cfg/kelvaro.db"},
      {"sqlite:/cfg/a%20b.db", "/cfg/a b.db"},
      {"sqlite:/cfg/q%3Fmark.db", "/cfg/q?mark.db"},
      {"sqlite:/cfg/x.db?mode=ro", "/cfg/x.db"},
      {"sqlite:/cfg/x.db?", "/cfg/x.db"},
      {"sqlite:/cfg/bad%zz.db", "/cfg/bad%zz.db"},
      {"sqlite:/cfg/%C3%A4.db", "/cfg/\xC3\xA4.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(database_file(c.connection_string), c.file);
}

}  // namespace
}  // namespace kzv::sql
