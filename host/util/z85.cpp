/*
 * Converts bytes to Z85 text and back: each 4-byte group is a big-endian 32-bit number written as
 * five base-85 digits, most significant first; malformed input yields nullopt.
 */
#include "host/util/z85.h"

namespace kzv {

namespace {

constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// The linear search stops at 85, which excludes the string's terminating NUL, so a '\0' in the
// text gets -1 and is rejected.
int digit_of(char c) {
  for (int i = 0; i < 85; ++i)
    if (kAlphabet[i] == c) return i;
  return -1;
}

}  // namespace

std::optional<std::string> z85_encode(const std::vector<uint8_t>& bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    uint32_t value = (uint32_t{bytes[i]} << 24) | (uint32_t{bytes[i + 1]} << 16) |
                     (uint32_t{bytes[i + 2]} << 8) | uint32_t{bytes[i + 3]};
    char group[5];
    // Filling from the last slot puts the most significant digit first.
    for (int k = 4; k >= 0; --k) {
      group[k] = kAlphabet[value % 85];
      value /= 85;
    }
    out.append(group, 5);
  }
  return out;
}

std::optional<std::vector<uint8_t>> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (size_t i = 0; i < text.size(); i += 5) {
    uint64_t value = 0;
    for (size_t k = 0; k < 5; ++k) {
      const int d = digit_of(text[i + k]);
      if (d < 0) return std::nullopt;
      value = value * 85 + static_cast<uint64_t>(d);
    }
    // Five digits reach 85^5 - 1 = 4437053124, which is above 2^32 - 1, so the value is built in
    // 64 bits and oversized groups are refused.
    if (value > 0xFFFFFFFFull) return std::nullopt;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
  }
  return out;
}

}  // namespace kzv
