#pragma once
// The bench picture: linear colour through a fitted ACES filmic curve to sRGB bytes.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace quorrin::bench {

std::array<std::uint8_t, 3> tone_map(float r, float g, float b);

// A binary PPM ("P6") from half-float RGBA rows, top row first; alpha is ignored.
std::vector<std::uint8_t> ppm_bytes(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba16f);

}  // namespace quorrin::bench
