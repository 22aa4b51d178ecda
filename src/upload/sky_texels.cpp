#include "upload/sky_texels.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorrin::upload {

namespace {

// IEEE binary32 to binary16, rounding to nearest even; the input is not negative.
std::uint16_t float_to_half(float value) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if (bits > 0x7f800000u) return 0x7e00;   // NaN
  if (bits >= 0x477ff000u) return 0x7c00;  // 65520 and above round to infinity
  // m >> shift rounded to nearest even, without branches: the low bits carry into the result
  // when they exceed half, or equal half with the result odd.
  auto round_shift = [](std::uint32_t m, std::uint32_t shift) {
    return (m + (1u << (shift - 1)) - 1 + ((m >> shift) & 1)) >> shift;
  };
  if (bits >= 0x38800000u)  // 2^-14 and above: normal; rebias the exponent from 127 to 15
    return static_cast<std::uint16_t>(round_shift(bits - 0x38000000u, 13));
  if (bits < 0x33000000u) return 0;  // at most 2^-25: rounds to zero
  // Subnormal: the significand in units of 2^-24.
  std::uint32_t significand = (bits & 0x7fffffu) | 0x800000u;
  return static_cast<std::uint16_t>(round_shift(significand, 126 - (bits >> 23)));
}

}  // namespace

std::uint16_t texture_as_rgba16f(float value) {
  if (std::isnan(value)) return 0x7e00;
  return float_to_half(value > 0 ? std::min(value, 65000.0f) : 0.0f);
}

List<std::uint16_t> sky_halves(const Texture& texture) {
  List<std::uint16_t> halves(std::size_t{texture.width} * texture.height * 4);
  std::uint16_t* out = halves.data();
  for_each_linear_texel(texture,
                        [&](std::uint32_t, std::uint32_t, const std::array<float, 4>& rgba) {
                          for (float v : rgba) *out++ = texture_as_rgba16f(v);
                        });
  return halves;
}

}  // namespace quorrin::upload
