#include "upload/bands.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorrin::upload {
namespace {

std::uint32_t ceil_div(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint32_t>((a + b - 1) / b);
}

// A float to u32, saturating: negative and NaN give 0, too large gives the largest value.
std::uint32_t saturate_u32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return 0xffffffffu;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

Bands plan_bands(std::uint32_t width, std::uint32_t height, float sample_ms,
                 std::uint32_t band_cap) {
  std::uint32_t wanted = sample_ms > 0.0f ? saturate_u32(std::ceil(sample_ms / 50.0f))
                                          : ceil_div(std::uint64_t{width} * height, 2'097'152);
  std::uint32_t bands =
      std::clamp(std::min(wanted, band_cap), 1u, std::max(ceil_div(height, 8), 1u));
  if (bands <= 1) return {height, 1};
  std::uint32_t rows = (ceil_div(height, bands) + 7) / 8 * 8;
  return {rows, ceil_div(height, rows)};
}

std::uint32_t bands_per_turn(Bands bands, float sample_ms, double turn_ms) {
  if (std::isinf(turn_ms)) return 0xffffffffu;
  if (!(sample_ms > 0.0f)) return 1;
  const double fit = std::floor(turn_ms * bands.count / sample_ms);
  return static_cast<std::uint32_t>(std::clamp(fit, 1.0, 4294967295.0));
}

std::uint32_t sample_mask(std::uint32_t samples) {
  std::uint32_t n = std::min(samples, 1u << 20);
  if (n <= 1) return 0;
  return (1u << std::bit_width(n - 1)) - 1;
}

std::uint32_t row_bytes(std::uint32_t width) { return ceil_div(width, 32) * 256; }

}  // namespace quorrin::upload
