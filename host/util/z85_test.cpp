/*
 * Checks Z85 against fixed vectors in both directions, a round trip of all 256 byte values, and
 * rejection of bad lengths, unknown characters and an oversized group.
 */
#include "host/util/z85.h"

#include <gtest/gtest.h>

namespace kzv {
namespace {

TEST(Z85, KnownVectors) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      // The reference vector of the encoding's definition.
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {{}, ""},
      {{0, 0, 0, 0}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
  };
  for (const auto& c : cases) {
    auto encoded = z85_encode(c.bytes);
    // ASSERT stops the test before an empty optional is dereferenced.
    ASSERT_TRUE(encoded) << c.text;
    EXPECT_EQ(*encoded, c.text);
    auto decoded = z85_decode(c.text);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(*decoded, c.bytes);
  }
}

TEST(Z85, RoundTripOfEveryByteValue) {
  std::vector<uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  auto text = z85_encode(bytes);
  ASSERT_TRUE(text);
  // 256 bytes make 64 groups of five characters, which is 320.
  EXPECT_EQ(text->size(), 320u);
  EXPECT_EQ(z85_decode(*text), bytes);
}

TEST(Z85, RefusesMalformedInput) {
  EXPECT_FALSE(z85_encode({1, 2, 3}));
  EXPECT_FALSE(z85_decode("Hell"));     // not a multiple of five
  EXPECT_FALSE(z85_decode("Hell\""));   // '"' is not in the alphabet
  // This text is the 0xFFFFFFFF vector's text with its last digit one higher, so the group equals
  // 2^32.
  EXPECT_FALSE(z85_decode("%nSc1"));    // above 2^32 - 1
}

}  // namespace
}  // namespace kzv
