/*
 * Checks the tone curve, the half-float decoder and the PPM writer against values that can be
 * worked out by hand. The PPM test starts from half-float texels and reads tone-mapped bytes, so
 * it leans on what the other tests pin down.
 */
#include "bench/tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/half.h"

namespace quorrin::bench {
namespace {

using Bytes = std::array<std::uint8_t, 3>;

TEST(ToneMap, FixedPoints) {
  EXPECT_EQ(tone_map(0, 0, 0), (Bytes{0, 0, 0}));
  EXPECT_EQ(tone_map(1000, 1000, 1000), (Bytes{255, 255, 255}));
  float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN compares false with every number, so it can slip through a clamp; it has to come out
  // black.
  EXPECT_EQ(tone_map(nan, nan, nan), (Bytes{0, 0, 0}));
}

TEST(ToneMap, MidGreyByHand) {
  // 0.18 / 0.6 = 0.3 on every channel; the matrices' rows sum to 1 (to 5 digits), so grey
  // stays grey: curve(0.3) = (0.3 * 0.3245786 - 0.000090537) / (0.3 * 0.7280697 + 0.238081)
  // = 0.0972830 / 0.4565019 = 0.213105; sRGB: 1.055 * 0.213105^(1/2.4) - 0.055 = 0.4998.
  Bytes grey = tone_map(0.18f, 0.18f, 0.18f);
  // 0.4998 * 255 = 127.4; the tolerance of 1 absorbs the rounding and the five-digit matrix rows.
  for (std::uint8_t c : grey) EXPECT_NEAR(c, 127, 1);
}

TEST(HalfToFloat, NormalSubnormalAndSpecialValues) {
  EXPECT_EQ(half_to_float(0x3c00), 1.0f);
  EXPECT_EQ(half_to_float(0xc000), -2.0f);
  EXPECT_EQ(half_to_float(0x7bff), 65504.0f);
  EXPECT_EQ(half_to_float(0x0001), 0x1p-24f);
  EXPECT_TRUE(std::isinf(half_to_float(0x7c00)));
  EXPECT_TRUE(std::isnan(half_to_float(0x7e00)));
}

TEST(Ppm, HeaderAndPixelsTopRowFirst) {
  std::uint16_t texels[8] = {0x3c00, 0x3c00, 0x3c00, 0x3c00, 0, 0, 0, 0x3c00};  // white, black
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(texels), sizeof texels);
  std::vector<std::uint8_t> ppm = ppm_bytes(1, 2, bytes);
  std::string header = "P6\n1 2\n255\n";
  // A texel is four halves, but a PPM pixel is three bytes, so two pixels make 6 and the fourth
  // channel is dropped.
  ASSERT_EQ(ppm.size(), header.size() + 6);
  EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
  EXPECT_GT(ppm[header.size()], 200);    // white, tone-mapped
  EXPECT_EQ(ppm[header.size() + 3], 0);  // black stays black
}

}  // namespace
}  // namespace quorrin::bench
