// SipHash, the keyed 64-bit and 128-bit pseudo-random function of Aumasson and Bernstein, with a
// selectable number of compression and finalisation rounds (1-3 for the asset table, 2-4 for
// the published reference vectors).
#pragma once

#include <cstdint>
#include <string_view>

namespace kzv {

struct Hash128 {
  uint64_t low = 0;   // the first output word (bytes 0-7 of the 16-byte output)
  uint64_t high = 0;  // the second output word (bytes 8-15)
};

uint64_t siphash64(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data);
Hash128 siphash128(int c_rounds, int d_rounds, uint64_t k0, uint64_t k1, std::string_view data);

inline Hash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view data) {
  return siphash128(1, 3, k0, k1, data);
}

}  // namespace kzv
