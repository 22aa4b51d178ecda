/*
 * Turns half-float pixels into a complete PPM in memory: a text header, then three tone-mapped
 * bytes per pixel in input order.
 */
#include "bench/tone.h"

#include <fmt/core.h>

#include <cstring>

#include "base/half.h"

namespace quorrin::bench {

std::vector<std::uint8_t> ppm_bytes(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba16f) {
  std::string header = fmt::format("P6\n{} {}\n255\n", width, height);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  bytes.reserve(header.size() + std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    std::uint16_t h[4];
    // A pixel takes 8 bytes, so `rgba16f` must hold width × height × 8. Copying avoids a
    // misaligned read.
    std::memcpy(h, rgba16f.data() + i * 8, sizeof h);
    auto rgb = tone_map(half_to_float(h[0]), half_to_float(h[1]), half_to_float(h[2]));
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
  }
  return bytes;
}

}  // namespace quorrin::bench
