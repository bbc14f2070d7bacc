// Reference values: the SipHash paper and reference repository (2-4), CPython's built-in
// siphash13 with PYTHONHASHSEED=0 (1-3, zero key, 64-bit), and an independent Python
// transcription of the algorithm for the keyed 1-3 128-bit form.
#include "host/util/siphash.h"

#include <string>

#include <gtest/gtest.h>

namespace kzv {
namespace {

std::string counting_bytes(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += char(i);
  return s;
}

// The reference key 00 01 02 ... 0f, read as two little-endian words.
constexpr uint64_t kRefK0 = 0x0706050403020100ULL;
constexpr uint64_t kRefK1 = 0x0f0e0d0c0b0a0908ULL;

TEST(SipHash, PublishedSipHash24Vectors) {
  EXPECT_EQ(siphash64(2, 4, kRefK0, kRefK1, counting_bytes(15)), 0xa129ca6149be45e5ULL);
  EXPECT_EQ(siphash64(2, 4, kRefK0, kRefK1, ""), 0x726fdb47dd0e0e31ULL);
  // 128-bit output bytes a3817f04ba25a8e6 6df67214c7550293 and da87c1d86b99af44 347659119b22fc45.
  Hash128 empty = siphash128(2, 4, kRefK0, kRefK1, "");
  EXPECT_EQ(empty.low, 0xe6a825ba047f81a3ULL);
  EXPECT_EQ(empty.high, 0x930255c71472f66dULL);
  Hash128 one = siphash128(2, 4, kRefK0, kRefK1, counting_bytes(1));
  EXPECT_EQ(one.low, 0x44af996bd8c187daULL);
  EXPECT_EQ(one.high, 0x45fc229b11597634ULL);
}

TEST(SipHash, SipHash13ZeroKeyMatchesCPython) {
  struct Case {
    std::string input;
    uint64_t want;
  };
  const Case cases[] = {
      {"a", 0x407448d2b89b1813ULL},
      {"abcdefg", 0x6db12aae9070f506ULL},   // one short final block
      {"abcdefgh", 0x3f7b849c0b8e35eaULL},  // one full block, length-only final block
      {"abcdefghi", 0xf89b34a3d11eb6e5ULL},
      {"The quick brown fox jumps over the lazy dog", 0x8df676d3d00c451eULL},
      {"/index.html", 0x400c586a6e2df20aULL},
      {counting_bytes(1), 0x68a914128e01e473ULL},
      {counting_bytes(7), 0x2f098ab0c751325aULL},
      {counting_bytes(8), 0xead411e67ebe2eeaULL},
      {counting_bytes(15), 0xf30eb725bb91c9eaULL},
      {counting_bytes(16), 0x8972188433a5c5b7ULL},
      {counting_bytes(63), 0x385d3e39e5f37359ULL},
      {counting_bytes(64), 0x75e05fd5bbc870c6ULL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(siphash64(1, 3, 0, 0, c.input), c.want) << "input length " << c.input.size();
  }
}

TEST(SipHash, SipHash13Keyed128) {
  struct Case {
    uint64_t k1;
    std::string input;
    uint64_t low, high;
  };
  const Case cases[] = {
      {0, "", 0x2134935d61d9b40dULL, 0xb91c5ed031fb3303ULL},
      {0x0123456789abcdefULL, "/index.html", 0x1f0beca239ce646fULL, 0x50d1a7d8ddc964b6ULL},
      {0xfedcba9876543210ULL, "/_app/env.js", 0x7e43881b3f12b972ULL, 0xee4d78cb9347444bULL},
      {0x0123456789abcdefULL, counting_bytes(16), 0x10c3d2cad569bc92ULL, 0x70b6169319532fa6ULL},
      {0xdeadbeefcafef00dULL, counting_bytes(63), 0x4f5319aff4190a47ULL, 0x14bda0b28681fb25ULL},
  };
  for (const Case& c : cases) {
    Hash128 h = siphash13_128(0, c.k1, c.input);
    EXPECT_EQ(h.low, c.low) << "input length " << c.input.size();
    EXPECT_EQ(h.high, c.high) << "input length " << c.input.size();
  }
}

TEST(SipHash, KeyHalvesAreNotInterchangeable) {
  // The asset table keys only k1; a mix-up of k0 and k1 must change the hash.
  Hash128 a = siphash13_128(0, 0x0123456789abcdefULL, "/index.html");
  Hash128 b = siphash13_128(0x0123456789abcdefULL, 0, "/index.html");
  EXPECT_NE(a.low, b.low);
}

}  // namespace
}  // namespace kzv
