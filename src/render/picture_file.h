#pragma once
// The PFM picture file, and compositing over the backdrop.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorrin::render {

struct Rgb {
  float r = 0, g = 0, b = 0;
};

// Premultiplied RGBA pixels (top row first) over an opaque backdrop: rgb + (1 - a) * backdrop.
std::vector<Rgb> composite(std::span<const float> rgba, Rgb backdrop);

// "PF", the size, "-1.0" (little-endian), then the rows bottom first, three f32 per pixel.
std::vector<std::uint8_t> pfm_bytes(std::uint32_t width, std::uint32_t height,
                                    std::span<const Rgb> top_first);

}  // namespace quorrin::render
