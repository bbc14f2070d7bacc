// The default window icon: a 32 x 32 "K" mark in the theme blue, RGBA with 8 bits per channel.
#pragma once

#include <array>
#include <cstdint>

namespace kzv::config {

inline constexpr uint32_t kIconSide = 32;
using IconPixels = std::array<uint8_t, kIconSide * kIconSide * 4>;

const IconPixels& default_icon_rgba();

}  // namespace kzv::config
