#include "render/tone_map.h"

#include <algorithm>
#include <cmath>

namespace quorrin::render {
namespace {

using Vec3 = std::array<float, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr float EXPOSURE = 0.6f;
constexpr Mat3 ACES_INPUT = {{{0.59719f, 0.35458f, 0.04823f},
                              {0.07600f, 0.90834f, 0.01566f},
                              {0.02840f, 0.13383f, 0.83777f}}};
constexpr Mat3 ACES_OUTPUT = {{{1.60475f, -0.53108f, -0.07367f},
                               {-0.10208f, 1.10813f, -0.00605f},
                               {-0.00327f, -0.07276f, 1.07602f}}};

Vec3 times(const Mat3& m, const Vec3& v) {
  Vec3 out{};
  for (int row = 0; row < 3; ++row) {
    out[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2];
  }
  return out;
}

// The rational fit of the reference and output transforms.
float curve(float v) {
  return (v * (v + 0.0245786f) - 0.000090537f) / (v * (0.983729f * v + 0.4329510f) + 0.238081f);
}

std::uint8_t srgb_byte(float c) {
  c = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);  // a NaN pixel shows black
  float encoded = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::clamp(std::round(encoded * 255.0f), 0.0f, 255.0f));
}

}  // namespace

std::array<std::uint8_t, 3> tone_map(float r, float g, float b) {
  Vec3 v = times(ACES_INPUT, {r / EXPOSURE, g / EXPOSURE, b / EXPOSURE});
  for (float& x : v) x = curve(x);
  Vec3 c = times(ACES_OUTPUT, v);
  return {srgb_byte(c[0]), srgb_byte(c[1]), srgb_byte(c[2])};
}

}  // namespace quorrin::render
