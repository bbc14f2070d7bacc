// The icon is drawn at compile time from a few shapes (a rounded square, the stem and the two
// arms of a "K"), each pixel sampled 4 x 4 times for smooth edges, so no picture file is needed.
#include "config/icon.h"

namespace kzv::config {
namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb kBlue{29, 107, 222};  // the theme hue 259 at medium lightness
constexpr Rgb kWhite{255, 255, 255};

constexpr double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

constexpr bool in_rounded_square(double x, double y) {
  constexpr double lo = 1, hi = 31, radius = 7;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  double cx = clamp(x, lo + radius, hi - radius), cy = clamp(y, lo + radius, hi - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Squared distance from (x, y) to the segment (ax, ay)-(bx, by).
constexpr double segment_distance2(double x, double y, double ax, double ay, double bx,
                                   double by) {
  double dx = bx - ax, dy = by - ay;
  double t = clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0, 1);
  double px = ax + t * dx - x, py = ay + t * dy - y;
  return px * px + py * py;
}

constexpr bool in_k(double x, double y) {
  constexpr double half = 1.9;  // half the stroke width of the arms
  bool stem = x >= 9 && x <= 12.8 && y >= 7 && y <= 25;
  bool upper = segment_distance2(x, y, 12.5, 17.5, 22, 7.6) <= half * half;
  bool lower = segment_distance2(x, y, 15.2, 14.8, 22.6, 24.4) <= half * half;
  return stem || upper || lower;
}

constexpr IconPixels draw() {
  IconPixels px{};
  constexpr int kSamples = 4;
  for (uint32_t y = 0; y < kIconSide; ++y) {
    for (uint32_t x = 0; x < kIconSide; ++x) {
      int square = 0, mark = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          double fx = x + (sx + 0.5) / kSamples, fy = y + (sy + 0.5) / kSamples;
          if (!in_rounded_square(fx, fy)) continue;
          ++square;
          if (in_k(fx, fy)) ++mark;
        }
      }
      uint8_t* p = &px[(y * kIconSide + x) * 4];
      if (square == 0) continue;  // transparent black
      double white = double(mark) / square;
      p[0] = uint8_t(kWhite.r * white + kBlue.r * (1 - white) + 0.5);
      p[1] = uint8_t(kWhite.g * white + kBlue.g * (1 - white) + 0.5);
      p[2] = uint8_t(kWhite.b * white + kBlue.b * (1 - white) + 0.5);
      p[3] = uint8_t(255.0 * square / (kSamples * kSamples) + 0.5);
    }
  }
  return px;
}

constexpr IconPixels kIcon = draw();

}  // namespace

const IconPixels& default_icon_rgba() { return kIcon; }

}  // namespace kzv::config
