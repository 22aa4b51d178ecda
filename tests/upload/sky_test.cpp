/*
 * Checks the two things made from a sky picture: half-float texels for showing it and a grid of
 * alias-table cells for sampling it by brightness. sky_halves converts each channel through
 * texture_as_rgba16f. sky_grid sums luminance per cell, weights it by row and builds the table, or
 * returns nothing for a black picture. Both are compared with slow versions written out here, and
 * the two treat infinite values differently.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include "base/half.h"
#include "upload/alias_table.h"
#include "upload/sky_table.h"
#include "upload/sky_texels.h"

namespace quorrin::upload {
namespace {

const float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

// Takes four floats per texel, row by row, and stores their raw bytes, as Texture keeps bytes for
// every format.
Texture float_picture(std::uint32_t w, std::uint32_t h, const std::vector<float>& values) {
  Texture t;
  t.width = w;
  t.height = h;
  t.format = TextureFormat::Float32;
  t.texels.resize(values.size() * 4);
  std::memcpy(t.texels.data(), values.data(), t.texels.size());
  return t;
}

Texture byte_picture(std::uint32_t w, std::uint32_t h, TextureFormat format,
                     std::vector<std::uint8_t> texels) {
  Texture t;
  t.width = w;
  t.height = h;
  t.format = format;
  t.texels.assign(texels.begin(), texels.end());
  return t;
}

// The nearest half by search over the halves themselves, ties to the even one.
std::uint16_t nearest_half(float v) {
  // Non-negative halves grow with their bit patterns, so a binary search works. The half at lo
  // never exceeds v.
  std::uint16_t lo = 0, hi = 0x7bff;  // the largest half below v, for 0 <= v < 65504
  while (lo < hi) {
    // Rounding up keeps the search moving: with lo = 4 and hi = 5, rounding down would pick 4
    // again without end.
    std::uint16_t mid = static_cast<std::uint16_t>((lo + hi + 1) / 2);
    if (half_to_float(mid) <= v)
      lo = mid;
    else
      hi = static_cast<std::uint16_t>(mid - 1);
  }
  if (lo == 0x7bff) return lo;
  double below = v - half_to_float(lo),
         above = half_to_float(static_cast<std::uint16_t>(lo + 1)) - v;
  // At an exact midpoint the pattern with an even last bit wins, as IEEE rounding asks.
  if (below < above || (below == above && lo % 2 == 0)) return lo;
  return static_cast<std::uint16_t>(lo + 1);
}

TEST(Sky, HalfConversionClampsAndRoundsToNearestEven) {
  // Large values are clamped to 65000, whose nearest half is 64992, or 0x7bef. Near zero the step
  // is 2^-24: half a step ties down to 0, one and a half go up to 2, and two and a half go down to
  // 2. Just above 1 the step is 2^-10, with ties resolved the same way.
  const std::pair<float, std::uint16_t> cases[] = {
      {0.0f, 0x0000},
      {1.0f, 0x3c00},
      {-1.0f, 0x0000},
      {-inf, 0x0000},
      {inf, 0x7bef},
      {65504.0f, 0x7bef},
      {0x1p-24f, 0x0001},
      {0x1p-25f, 0x0000},
      {0x1.8p-24f, 0x0002},
      {0x1.4p-23f, 0x0002},
      {0x1p-14f, 0x0400},
      {1.0f + 0x1p-11f, 0x3c00},
      {1.0f + 0x1.8p-10f, 0x3c02},
  };
  for (auto [value, half] : cases)
    EXPECT_EQ(texture_as_rgba16f(value), half) << std::hexfloat << value;
  std::uint16_t n = texture_as_rgba16f(nan);
  // NaN has many bit patterns, so the test asks for any of them rather than a certain one.
  EXPECT_TRUE(std::isnan(half_to_float(n)));

  // Stepping through bit patterns visits all magnitudes, subnormals included. It stops below
  // 65000, where clamping would part from plain rounding.
  for (std::uint32_t bits = 0; bits < std::bit_cast<std::uint32_t>(65000.0f); bits += 4099) {
    float v = std::bit_cast<float>(bits);
    ASSERT_EQ(texture_as_rgba16f(v), nearest_half(v)) << std::hexfloat << v;
  }
}

TEST(Sky, TexelsBecomeLinearHalves) {
  // sRGB colour is decoded, its alpha is not; linear bytes are divided by 255.
  auto halves = [](const Texture& t) {
    auto h = sky_halves(t);
    return std::vector<std::uint16_t>(h.begin(), h.end());
  };
  auto srgb = halves(byte_picture(1, 1, TextureFormat::Srgb8, {255, 128, 0, 128}));
  auto linear = halves(byte_picture(1, 1, TextureFormat::Linear8, {255, 128, 0, 128}));
  auto floats = halves(float_picture(1, 1, {nan, inf, -inf, 2.5f}));
  EXPECT_EQ(srgb, (std::vector<std::uint16_t>{0x3c00, texture_as_rgba16f(0.2158605f), 0,
                                              texture_as_rgba16f(128 / 255.0f)}));
  EXPECT_EQ(linear, (std::vector<std::uint16_t>{0x3c00, texture_as_rgba16f(128 / 255.0f), 0,
                                                texture_as_rgba16f(128 / 255.0f)}));
  EXPECT_TRUE(std::isnan(half_to_float(floats[0])));
  // Infinity is clamped to the largest value used and negative infinity to 0. 2.5 is 1.25 × 2,
  // giving 0x4000 + 0x100.
  EXPECT_EQ(std::vector<std::uint16_t>(floats.begin() + 1, floats.end()),
            (std::vector<std::uint16_t>{0x7bef, 0, 0x4100}));
}

TEST(Sky, GridSizeFollowsThePictureUpTo1024By512) {
  const std::pair<std::array<std::uint32_t, 2>, std::array<std::uint32_t, 2>> cases[] = {
      {{4096, 4}, {1024, 4}},
      {{3, 2048}, {3, 512}},
      {{100, 50}, {100, 50}},
      {{1025, 513}, {1024, 512}},
      {{1, 1}, {1, 1}}};
  for (auto [size, grid_size] : cases) {
    // Any grey but black will do: zero brightness would leave no grid to measure.
    std::vector<std::uint8_t> grey(std::size_t{size[0]} * size[1] * 4, 100);
    auto grid = sky_grid(byte_picture(size[0], size[1], TextureFormat::Linear8, grey));
    ASSERT_TRUE(grid);
    // Each axis is limited separately, so 4096 × 4 gives 1024 × 4 and the proportions may change.
    EXPECT_EQ(grid->columns, grid_size[0]);
    EXPECT_EQ(grid->rows, grid_size[1]);
    EXPECT_EQ(grid->cells.size(), std::size_t{grid_size[0]} * grid_size[1]);
  }
}

TEST(Sky, CellsSumTheirTexelsWeightedByTheCosineOfTheRow) {
  // 3000 × 600 texels on 1024 × 512 cells: cells cover two or three columns and one or two rows.
  const std::uint32_t w = 3000, h = 600, columns = 1024, rows = 512;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> value(0, 4);
  std::vector<float> texels(std::size_t{w} * h * 4);
  for (float& t : texels) t = value(rng);
  auto grid = sky_grid(float_picture(w, h, texels));
  ASSERT_TRUE(grid);

  std::vector<double> weights(std::size_t{columns} * rows, 0.0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const float* t = &texels[4 * (std::size_t{y} * w + x)];
      // Integer division assigns the texel to a cell: columns 0 to 2 fall in cell 0, and column 3
      // in cell 3 × 1024 / 3000 = 1. Alpha is random too but must not count.
      weights[(y * rows / h) * columns + x * columns / w] +=
          0.2126f * t[0] + 0.7152f * t[1] + 0.0722f * t[2];
    }
  // The cosine is taken at the centre of the cell row and applied after summing. It is about 0.003
  // in the top row and nearly 1 in the middle, so rows near the poles weigh little.
  for (std::uint32_t j = 0; j < rows; ++j)
    for (std::uint32_t i = 0; i < columns; ++i)
      weights[j * columns + i] *= std::cos(((j + 0.5) / rows - 0.5) * std::numbers::pi);
  // The same table builder serves both sides, so this test is about the weights going into it, not
  // about the table algorithm.
  auto expected = alias_table(weights);
  ASSERT_TRUE(expected);
  ASSERT_EQ(grid->cells.size(), expected->size());
  for (std::size_t i = 0; i < expected->size(); ++i) {
    // Exact equality works only if both sides add the same numbers in the same order and
    // precision.
    ASSERT_EQ(grid->cells[i].keep, (*expected)[i].keep) << i;
    ASSERT_EQ(grid->cells[i].other, (*expected)[i].other) << i;
    ASSERT_EQ(grid->cells[i].pdf, (*expected)[i].pdf) << i;
  }
}

TEST(Sky, BrightnessIsDecodedClampedAndNonFiniteCountsNothing) {
  // One row: weights 0 (NaN), 0 (infinite), 65000 (clamped), 1, 0 (negative).
  auto floats = sky_grid(float_picture(
      5, 1, {nan, 0, 0, 1, inf, inf, inf, 1, 1e6f, 1e6f, 1e6f, 1, 1, 1, 1, 1, -2, -2, -2, 1}));
  ASSERT_TRUE(floats);
  // With one row the cosine is 1, so each pdf is the weight over the sum 65000 + 1. Infinity
  // weighs nothing here, although sky_halves shows it as very bright.
  const float pdfs[] = {0, 0, 65000 / 65001.0f, 1 / 65001.0f, 0};
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(floats->cells[i].pdf, pdfs[i]) << i;

  // sRGB bytes 128 weigh 0.2158605 against white; linear bytes 128 weigh 128 / 255.
  auto srgb =
      sky_grid(byte_picture(2, 1, TextureFormat::Srgb8, {128, 128, 128, 0, 255, 255, 255, 0}));
  auto linear =
      sky_grid(byte_picture(2, 1, TextureFormat::Linear8, {128, 128, 128, 0, 255, 255, 255, 0}));
  ASSERT_TRUE(srgb && linear);
  // The weights are 0.2158605 and 1, so the first cell gets its share of 1.2158605. The zero alpha
  // changes nothing.
  EXPECT_FLOAT_EQ(srgb->cells[0].pdf, 0.2158605f / 1.2158605f);
  EXPECT_FLOAT_EQ(linear->cells[0].pdf, (128 / 255.0f) / (1 + 128 / 255.0f));

  // A black picture is shown but not sampled.
  EXPECT_FALSE(
      sky_grid(byte_picture(2, 2, TextureFormat::Srgb8, std::vector<std::uint8_t>(16, 0))));
}

}  // namespace
}  // namespace quorrin::upload
