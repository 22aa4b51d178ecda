#pragma once
// sRGB transfer functions for texel bytes. Decoding goes through a 256-entry table; encoding a
// filtered value back to a byte uses precomputed byte thresholds, so that no pow is evaluated
// per texel while the bytes stay exactly those of the formula.
#include <array>
#include <cstdint>

namespace quorrin::upload {

// c in [0, 1] to linear light: c / 12.92 up to 0.04045, else ((c + 0.055) / 1.055)^2.4.
double srgb_to_linear(double c);

// Linear light to sRGB: 12.92 v up to 0.0031308, else 1.055 v^(1/2.4) − 0.055.
double linear_to_srgb(double v);

// Entry b is the linear value of the sRGB byte b.
const std::array<float, 256>& srgb_decode_table();

// round(clamp(x, 0, 1) × 255), halves away from zero, in double precision; a NaN becomes 0.
std::uint8_t unit_byte(double x);

// Encodes linear values to sRGB bytes: encode(v) == unit_byte(linear_to_srgb(v)) for every float.
class SrgbEncoder {
 public:
  static const SrgbEncoder& get();

  std::uint8_t encode(float v) const {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 1) return 255;
    int k = guess_[static_cast<int>(v * BINS)];
    while (k > 0 && v < threshold_[k]) --k;
    while (k < 255 && v >= threshold_[k + 1]) ++k;
    return static_cast<std::uint8_t>(k);
  }

 private:
  // Bins over [0, 1] for the first guess. The curve is steepest near 0, where one bin still
  // spans less than one byte step, so the correction moves by a step or two at most.
  static constexpr int BINS = 4096;

  SrgbEncoder();

  // threshold_[k]: the smallest float whose byte is at least k (k = 1 … 255).
  std::array<float, 256> threshold_{};
  std::array<std::uint8_t, BINS + 1> guess_{};
};

}  // namespace quorrin::upload
