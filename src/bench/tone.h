#pragma once
// The bench picture: linear colour through a fitted ACES filmic curve to sRGB bytes.
#include <cstdint>
#include <span>
#include <vector>

#include "render/tone_map.h"

namespace quorrin::bench {

using render::tone_map;

// A binary PPM ("P6") from half-float RGBA rows, top row first; alpha is ignored.
std::vector<std::uint8_t> ppm_bytes(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba16f);

}  // namespace quorrin::bench
