// SHA-256 (FIPS 180-4), for the script hashes of the asset table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kzv {

using Sha256Digest = std::array<uint8_t, 32>;

// Incremental form, for inputs that arrive in pieces.
class Sha256 {
 public:
  Sha256();
  void update(std::string_view data);
  Sha256Digest finish();  // the object must not be updated afterwards

 private:
  void block(const uint8_t* p);
  std::array<uint32_t, 8> h_;
  std::array<uint8_t, 64> buf_{};
  size_t buffered_ = 0;
  uint64_t total_ = 0;  // bytes
};

Sha256Digest sha256(std::string_view data);

}  // namespace kzv
