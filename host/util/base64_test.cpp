#include "host/util/base64.h"

#include <string>

#include <gtest/gtest.h>

namespace kzv {
namespace {

TEST(Base64, Rfc4648VectorsAndFullAlphabet) {
  struct Case {
    std::string input;
    const char* want;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // High bytes must not sign-extend; these hit the last two letters of the alphabet.
      {"\xfb\xff\xbf", "+/+/"},
      {std::string("\x00\x00\x00", 3), "AAAA"},
      {"\xff", "/w=="},
  };
  for (const Case& c : cases) EXPECT_EQ(base64_encode(c.input), c.want) << c.want;
}

}  // namespace
}  // namespace kzv
