#pragma once
// How a sample pass is split into horizontal bands, and the other small sums of a pass.
#include <cstdint>

namespace quorrin::upload {

// Rows per band (a multiple of 8) and the number of bands that covers the picture.
struct Bands {
  std::uint32_t rows = 0;
  std::uint32_t count = 1;
};

// A slow pass (by the caller's estimate `sample_ms`, about 50 ms a band) or, before there is
// an estimate, a large picture (2048 x 1024 pixels a band) is split into bands, at most
// `band_cap` of them and never thinner than 8 rows. `height` is at least 1.
Bands plan_bands(std::uint32_t width, std::uint32_t height, float sample_ms,
                 std::uint32_t band_cap);

// How many bands a call may queue in about `turn_ms` of GPU time, by the estimate of a whole
// pass `sample_ms`: at least one, and one while there is no estimate; no limit when `turn_ms`
// is infinite.
std::uint32_t bands_per_turn(Bands bands, float sample_ms, double turn_ms);

// 2^k - 1 for the smallest 2^k that reaches the sample count (capped at 2^20).
std::uint32_t sample_mask(std::uint32_t samples);

// Bytes per row of a texture copy: width x 8 rounded up to a multiple of 256.
std::uint32_t row_bytes(std::uint32_t width);

}  // namespace quorrin::upload
