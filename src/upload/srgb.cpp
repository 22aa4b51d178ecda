#include "upload/srgb.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorrin::upload {

double srgb_to_linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

const std::array<float, 256>& srgb_decode_table() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = static_cast<float>(srgb_to_linear(b / 255.0));
    return t;
  }();
  return table;
}

std::uint8_t unit_byte(double x) {
  if (std::isnan(x)) return 0;
  return static_cast<std::uint8_t>(std::round(std::clamp(x, 0.0, 1.0) * 255.0));
}

const SrgbEncoder& SrgbEncoder::get() {
  static const SrgbEncoder encoder;
  return encoder;
}

SrgbEncoder::SrgbEncoder() {
  auto exact = [](float v) { return unit_byte(linear_to_srgb(v)); };
  // The byte never falls as v grows, so each threshold is found by bisecting the bit patterns
  // of the floats in [0, 1], which are ordered like the floats themselves.
  for (int k = 1; k < 256; ++k) {
    std::uint32_t lo = 0, hi = std::bit_cast<std::uint32_t>(1.0f);
    while (lo < hi) {
      std::uint32_t mid = lo + (hi - lo) / 2;
      if (exact(std::bit_cast<float>(mid)) >= k)
        hi = mid;
      else
        lo = mid + 1;
    }
    threshold_[k] = std::bit_cast<float>(lo);
  }
  for (int i = 0; i <= BINS; ++i) guess_[i] = exact(static_cast<float>(i) / BINS);
}

}  // namespace quorrin::upload
