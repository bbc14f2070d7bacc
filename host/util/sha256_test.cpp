/*
 * Tests SHA-256 against fixed digests written as lowercase hex. It also checks that feeding the
 * same text in pieces of various sizes gives the same digest as a single call.
 */
#include "host/util/sha256.h"

#include <string>

#include <gtest/gtest.h>

namespace kzv {
namespace {

// Each byte gives two lowercase digits, high nibble first, so the 32-byte digest becomes a
// 64-character string comparable with the listed values.
std::string hex(const Sha256Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// FIPS 180-4 examples and the NIST byte-oriented vectors, plus lengths around the padding
// boundary (55, 56, 64 bytes), where the length field spills into a second block.
TEST(Sha256, StandardVectors) {
  struct Case {
    std::string input;
    const char* want;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    // The input length is streamed instead of the input, because some inputs are a million bytes
    // long.
    EXPECT_EQ(hex(sha256(c.input)), c.want) << "input length " << c.input.size();
  }
}

TEST(Sha256, PiecewiseUpdatesEqualOneShot) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += char('a' + i % 26);
  // Pieces of 63, 64 and 65 bytes put the block boundary at different places inside update. With
  // 300 bytes of text, a piece size of 200 gives one update of 200 bytes and one of 100.
  for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
    Sha256 s;
    // substr clips the final piece, so the last update may be shorter than the piece size.
    for (size_t at = 0; at < text.size(); at += piece) s.update(std::string_view(text).substr(at, piece));
    EXPECT_EQ(hex(s.finish()), hex(sha256(text))) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace kzv
