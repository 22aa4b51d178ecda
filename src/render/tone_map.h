#pragma once
// Linear colour to display bytes: a fitted ACES filmic curve after an exposure, then sRGB.
#include <array>
#include <cstdint>

namespace quorrin::render {

std::array<std::uint8_t, 3> tone_map(float r, float g, float b);

}  // namespace quorrin::render
