// Z85, the ZeroMQ base-85 text encoding: four bytes become five printable characters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kzv {

// Encodes `bytes`; the length must be a multiple of 4, otherwise nothing is returned.
std::optional<std::string> z85_encode(const std::vector<uint8_t>& bytes);

// Decodes `text`; the length must be a multiple of 5 and every character one of the alphabet,
// and no group may exceed 32 bits, otherwise nothing is returned.
std::optional<std::vector<uint8_t>> z85_decode(std::string_view text);

}  // namespace kzv
