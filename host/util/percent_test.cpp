/*
 * Checks percent decoding, encodeURIComponent-style encoding and both UTF-8 functions against
 * fixed input and output pairs.
 */
#include "host/util/percent.h"

#include <gtest/gtest.h>

namespace kzv {
namespace {

// Covers an escape cut short at the end ("a%2"), non-hex digits ("%zz" kept while "%41" still
// decodes) and bytes above 0x7F, which pass through without any UTF-8 check.
TEST(Percent, DecodesEscapesAndKeepsStrayPercent) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"/plugin%3Afs%7Cread_file", "/plugin:fs|read_file"},
      {"a%2", "a%2"},
      {"%zz%41", "%zzA"},
      {"%C3%A4", "\xC3\xA4"},
      {"%FF", "\xFF"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(Percent, EncodesLikeEncodeURIComponent) {
  EXPECT_EQ(percent_encode_component("plugin:fs|read_file"), "plugin%3Afs%7Cread_file");
  // Space and '/' are escaped, the two UTF-8 bytes of the umlaut are escaped one by one, and the
  // marks !~*'() are kept.
  EXPECT_EQ(percent_encode_component("a b/ä!~*'()"), "a%20b%2F%C3%A4!~*'()");
}

TEST(Utf8, LossyReplacesMaximalSubparts) {
  struct Case {
    std::string in, out;
    bool valid;
  } cases[] = {
      {"abc", "abc", true},
      {"\xC3\xA4", "\xC3\xA4", true},
      {"\xFF", "\xEF\xBF\xBD", false},
      {"a\xE2\x82", "a\xEF\xBF\xBD", false},            // truncated 3-byte sequence: one U+FFFD
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},  // overlong: two
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // surrogate
      {"\xF0\x9F\x90\xB1", "\xF0\x9F\x90\xB1", true},
  };
  // Each case also pins is_utf8, so the validator and the lossy decoder must agree: valid inputs
  // come back unchanged, and invalid ones contain U+FFFD.
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out);
    EXPECT_EQ(is_utf8(c.in), c.valid);
  }
}

}  // namespace
}  // namespace kzv
