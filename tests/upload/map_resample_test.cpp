/*
 * Checks the resampler that turns a picture of any size into a 1024 × 1024 RGBA8 layer, along with
 * its sRGB encoder and float-to-byte conversion. The main test compares it byte for byte with a
 * slow reference written here, which decodes, blends four neighbours and encodes again. The
 * encoder is also checked alone near each rounding step, and small hand-computed cases pin down
 * wraps, uniform pictures and special floats without leaning on the reference.
 */
#include "upload/map_resample.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>

#include "upload/srgb.h"

namespace quorrin::upload {
namespace {

// The layer bytes written out plainly: pow in every encode, wraps by their definitions.
std::uint8_t encode_plain(double v, bool srgb) {
  if (srgb) v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  // NaN has to be caught before the cast, since converting it to an integer is undefined.
  // Infinities need no such test: the clamp below turns them into 0 or 255.
  if (std::isnan(v)) return 0;
  return static_cast<std::uint8_t>(std::round(std::min(std::max(v, 0.0), 1.0) * 255));
}

std::int64_t wrap_plain(std::int64_t i, std::int64_t n, Wrap wrap) {
  if (wrap == Wrap::Clamp) return i < 0 ? 0 : i > n - 1 ? n - 1 : i;
  // The remainder of a negative number is negative in C++, hence the added n: for i = -1 and n = 3
  // it is -1, then 2, the last texel.
  if (wrap == Wrap::Repeat) return ((i % n) + n) % n;
  // Mirror has a period of 2n and repeats the edge texel. With n = 3, index 3 gives 6 - 3 - 1 = 2,
  // and index -1 becomes 5 and then 0.
  std::int64_t m = ((i % (2 * n)) + 2 * n) % (2 * n);
  return m < n ? m : 2 * n - m - 1;
}

std::vector<std::uint8_t> resample_plain(const std::vector<std::uint8_t>& texels, std::uint32_t w,
                                         std::uint32_t h, bool srgb_in, bool srgb_out, Wrap wu,
                                         Wrap wv) {
  std::array<float, 256> decoded{};
  for (int b = 0; b < 256; ++b) {
    double c = b / 255.0;
    decoded[b] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  std::vector<std::uint8_t> out(1024 * 1024 * 4);
  for (std::uint32_t y = 0; y < 1024; ++y) {
    // Maps the centre of a layer row to texel coordinates in which whole numbers are texel
    // centres. For h = 7, row 0 gives t = -0.4966, so j = -1 and g = 0.5034, and row 1023 gives j
    // = 6 with 7 as its second neighbour. Both ends therefore rely on the wrap.
    float t = (static_cast<float>(y) + 0.5f) * static_cast<float>(h) / 1024.0f - 0.5f;
    float j = std::floor(t), g = t - j;
    std::int64_t r0 = wrap_plain(static_cast<std::int64_t>(j), h, wv);
    std::int64_t r1 = wrap_plain(static_cast<std::int64_t>(j) + 1, h, wv);
    for (std::uint32_t x = 0; x < 1024; ++x) {
      float s = (static_cast<float>(x) + 0.5f) * static_cast<float>(w) / 1024.0f - 0.5f;
      float i = std::floor(s), f = s - i;
      std::int64_t c0 = wrap_plain(static_cast<std::int64_t>(i), w, wu);
      std::int64_t c1 = wrap_plain(static_cast<std::int64_t>(i) + 1, w, wu);
      for (int c = 0; c < 4; ++c) {
        // Alpha is linear in every coding, so it skips both the decoding and the encoding.
        bool colour = c < 3;
        auto p = [&](std::int64_t col, std::int64_t row) {
          std::uint8_t b = texels[4 * (row * w + col) + c];
          return colour && srgb_in ? decoded[b] : static_cast<float>(b) / 255.0f;
        };
        // The bytes must match exactly, so the grouping and the float precision matter: the same
        // sum in another order can round differently and tip a byte.
        float v = (1 - g) * ((1 - f) * p(c0, r0) + f * p(c1, r0)) +
                  g * ((1 - f) * p(c0, r1) + f * p(c1, r1));
        out[4 * (std::size_t{y} * 1024 + x) + c] = encode_plain(v, colour && srgb_out);
      }
    }
  }
  return out;
}

// mt19937 yields the same sequence for a seed on every platform, so a failing case can be
// repeated.
std::vector<std::uint8_t> random_texels(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> texels(std::size_t{w} * h * 4);
  for (auto& b : texels) b = static_cast<std::uint8_t>(rng());
  return texels;
}

TEST(MapResample, EqualsThePlainFormulaForEveryCodingAndWrap) {
  struct Case {
    std::uint32_t w, h;
    LayerCoding coding;
    Wrap wu, wv;
  };
  // The sizes cover enlarging and shrinking on each axis. At width 4096 a layer column spans four
  // texels but blends just two: column 0 has s = 0.5 × 4 - 0.5 = 1.5 and reads texels 1 and 2.
  const Case cases[] = {
      {3, 7, {true, true}, Wrap::Repeat, Wrap::Mirror},
      {1000, 3, {false, false}, Wrap::Mirror, Wrap::Clamp},
      {4096, 5, {false, true}, Wrap::Repeat, Wrap::Repeat},
      {5, 3000, {true, true}, Wrap::Clamp, Wrap::Mirror},
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    auto texels = random_texels(c.w, c.h, seed++);
    auto fast = resample_rgba8(texels, c.w, c.h, c.coding, c.wu, c.wv);
    auto plain =
        resample_plain(texels, c.w, c.h, c.coding.srgb_source, c.coding.srgb_layer, c.wu, c.wv);
    ASSERT_EQ(fast.size(), plain.size());
    // Counting gives one message per case instead of up to four million.
    std::size_t differing = 0;
    for (std::size_t i = 0; i < fast.size(); ++i) differing += fast[i] != plain[i];
    EXPECT_EQ(differing, 0u) << c.w << "x" << c.h;
  }
}

TEST(MapResample, SrgbEncoderEqualsThePowFormulaAroundEveryByteStep) {
  const SrgbEncoder& encoder = SrgbEncoder::get();
  auto check = [&](float v) {
    // ASSERT_EQ returns from the lambda alone, so the loops go on after a failure.
    ASSERT_EQ(encoder.encode(v), encode_plain(v, true)) << std::hexfloat << v;
  };
  // Floats near each value where the byte steps up, then a sweep over [0, 1] and beyond.
  for (int k = 1; k < 256; ++k) {
    // The encoded value at which rounding switches from byte k - 1 to k; the next line decodes it
    // to the linear value.
    double c = (k - 0.5) / 255;
    float step = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
    std::uint32_t bits = std::bit_cast<std::uint32_t>(step);
    // Neighbouring bit patterns of positive floats are neighbouring floats, so this tests the 129
    // closest to the step.
    for (std::uint32_t b = bits - 64; b <= bits + 64; ++b) check(std::bit_cast<float>(b));
  }
  for (std::uint32_t b = 0; b <= std::bit_cast<std::uint32_t>(1.01f); b += 1021)
    check(std::bit_cast<float>(b));
  for (float v : {-0.0f, -1.0f, 2.0f, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    check(v);
}

TEST(MapResample, TwoTexelRowFollowsTheWrapAtTheEdge) {
  // Column 0 sits just left of texel 0's centre: with Repeat its left neighbour is texel 1,
  // 0.4990234375 × 10 + 0.5009765625 × 200 = 105.19.
  const std::vector<std::uint8_t> texels = {200, 0, 0, 255, 10, 0, 0, 255};
  const std::tuple<Wrap, std::uint8_t> cases[] = {
      {Wrap::Repeat, 105},
      {Wrap::Clamp, 200},
      {Wrap::Mirror, 200},
  };
  for (auto [wrap, expected] : cases) {
    auto layer = resample_rgba8(texels, 2, 1, false, wrap, Wrap::Repeat);
    // A layer row is 1024 × 4 = 4096 bytes, so this reads the red byte of column 0. With a single
    // texel row, all layer rows must agree.
    for (std::size_t row : {0u, 511u, 1023u}) EXPECT_EQ(layer[row * 4096], expected) << row;
  }
}

TEST(MapResample, UniformTexturesGiveUniformLayersWithTheirBytes) {
  // sRGB bytes 0 and 255 must survive decoding, filtering and encoding exactly.
  struct Case {
    std::array<std::uint8_t, 4> texel;
    std::uint32_t w, h;
    bool srgb;
  };
  const Case cases[] = {
      {{10, 128, 250, 77}, 1, 1, true},
      {{10, 128, 250, 77}, 1, 1, false},
      {{0, 255, 0, 255}, 3, 2, true},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> texels;
    for (std::uint32_t i = 0; i < c.w * c.h; ++i)
      texels.insert(texels.end(), c.texel.begin(), c.texel.end());
    auto layer = resample_rgba8(texels, c.w, c.h, c.srgb, Wrap::Mirror, Wrap::Repeat);
    // The blend weights sum to one, so equal neighbours must give back the same byte wherever the
    // sample falls.
    for (std::size_t i = 0; i < layer.size(); i += 4)
      ASSERT_TRUE(std::equal(c.texel.begin(), c.texel.end(), layer.begin() + i)) << i;
  }
}

TEST(MapResample, FloatTexelsBecomeRoundedBytes) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {0.5f, 0.25f, 1.0f, -1.0f,
                                     2.0f, inf,   -inf, std::numeric_limits<float>::quiet_NaN()};
  std::vector<std::uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  auto rgba8 = texture_as_rgba8(bytes);
  // Four input bytes make one output byte. Values outside 0 to 1, infinities included, are
  // clamped, and NaN becomes 0.
  EXPECT_EQ(std::vector<std::uint8_t>(rgba8.begin(), rgba8.end()),
            (std::vector<std::uint8_t>{128, 64, 255, 0, 255, 255, 0, 0}));
}

}  // namespace
}  // namespace quorrin::upload
