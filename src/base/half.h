#pragma once
// IEEE binary16 to binary32, for reading back the output texture's half-float texels.
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace quorrin {

constexpr float half_to_float(std::uint16_t h) {
  std::uint32_t sign = std::uint32_t{h & 0x8000u} << 16;
  std::uint32_t exponent = (h >> 10) & 0x1f;
  std::uint32_t mantissa = h & 0x3ffu;
  if (exponent == 0x1f) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
  if (exponent != 0)
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
  // Subnormal halves are normal floats: mantissa × 2^-24.
  float magnitude = static_cast<float>(mantissa) * 0x1p-24f;
  return sign ? -magnitude : magnitude;
}

// Little-endian half floats, such as read-back texels, as floats.
inline std::vector<float> halves_to_floats(std::span<const std::uint8_t> bytes) {
  std::vector<float> floats(bytes.size() / 2);
  for (std::size_t i = 0; i < floats.size(); ++i) {
    floats[i] = half_to_float(static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  }
  return floats;
}

}  // namespace quorrin
