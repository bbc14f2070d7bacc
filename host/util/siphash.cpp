/*
 * SipHash with variable round counts. absorb keys the four-word state and feeds in the message as
 * 8-byte little-endian words. siphash64 or siphash128 then finalises the state and folds it by xor
 * into one or two 64-bit outputs. The 128-bit form already differs from the 64-bit form during
 * absorption, through the wide flag, so its first word is not the 64-bit hash.
 */
#include "host/util/siphash.h"

#include <bit>

namespace kzv {
namespace {

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
  uint64_t fold() const { return v0 ^ v1 ^ v2 ^ v3; }
};

uint64_t load_le(const unsigned char* p, size_t n) {
  uint64_t w = 0;
  // Byte i goes to bits 8i to 8i+7, so reading fewer than 8 bytes leaves the upper bytes zero.
  for (size_t i = 0; i < n; ++i) w |= uint64_t(p[i]) << (8 * i);
  return w;
}

// Absorbs the message; the last word carries the low byte of the length in its top byte.
State absorb(int c_rounds, uint64_t k0, uint64_t k1, std::string_view data, bool wide) {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  if (wide) s.v1 ^= 0xee;
  auto* p = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  // full is the length rounded down to a multiple of 8; an 11-byte input gives one full word and a
  // final word holding 3 bytes plus the length.
  size_t full = n - n % 8;
  for (size_t i = 0; i < full; i += 8) {
    uint64_t m = load_le(p + i, 8);
    s.v3 ^= m;
    s.rounds(c_rounds);
    s.v0 ^= m;
  }
  // For an 8-byte input the final word holds no data bytes, only the value 8 in its top byte;
  // lengths above 255 keep only their low byte.
  uint64_t last = load_le(p + full, n - full) | (uint64_t(n & 0xff) << 56);
  s.v3 ^= last;
  s.rounds(c_rounds);
  s.v0 ^= last;
  return s;
}

}  // namespace

uint64_t siphash64(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data) {
  State s = absorb(c_rounds, k0, k1, data, false);
  s.v2 ^= 0xff;
  s.rounds(d_rounds);
  return s.fold();
}

Hash128 siphash128(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data) {
  State s = absorb(c_rounds, k0, k1, data, true);
  s.v2 ^= 0xee;
  s.rounds(d_rounds);
  Hash128 h;
  h.low = s.fold();
  // The second output word comes from further finalisation rounds on the same state after xoring
  // 0xdd into v1, not from a separate pass over the data.
  s.v1 ^= 0xdd;
  s.rounds(d_rounds);
  h.high = s.fold();
  return h;
}

}  // namespace kzv
