#include "upload/bands.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorrin::upload {
namespace {

TEST(PlanBands, SplitsSlowOrLargePicturesIntoWholeMultiplesOfEightRows) {
  struct Case {
    std::uint32_t width, height;
    float sample_ms;
    std::uint32_t band_cap, rows, count;
  } cases[] = {
      {1920, 1080, 0, 0xffffffff, 1080, 1},  // 2,073,600 pixels: one band
      {4096, 4096, 0, 0xffffffff, 512, 8},   // 8 x 2048 x 1024 pixels
      {640, 100, 120, 0xffffffff, 40, 3},    // 3 wanted; 34 rows round up to 40: 40, 40, 20
      {640, 100, 120, 1, 100, 1},            // the cap wins
      {640, 100, 1e9f, 0xffffffff, 8, 13},   // never thinner than 8 rows
      {640, 5, 1000, 0xffffffff, 5, 1},      // fewer than 8 rows: one band
      {640, 100, 50, 0xffffffff, 100, 1},    // exactly one band's worth of time
      {640, 100, -3, 0xffffffff, 100, 1},    // no estimate: by size
  };
  for (const Case& c : cases) {
    Bands bands = plan_bands(c.width, c.height, c.sample_ms, c.band_cap);
    EXPECT_EQ(bands.rows, c.rows) << c.width << "x" << c.height << " at " << c.sample_ms << " ms";
    EXPECT_EQ(bands.count, c.count) << c.width << "x" << c.height << " at " << c.sample_ms << " ms";
  }
}

TEST(BandsPerTurn, AboutTheTurnsTimeAtLeastOneAndAllOffline) {
  const double ALL = std::numeric_limits<double>::infinity();
  struct Case {
    Bands bands;
    float sample_ms;
    double turn_ms;
    std::uint32_t count;
  } cases[] = {
      {{8, 40}, 2000, 14, 1},  // bands of 50 ms: one a turn
      {{8, 20}, 100, 14, 2},   // bands of 5 ms: two fit in 14
      {{8, 20}, 100, 15, 3},   // three fit exactly
      {{8, 20}, 0, 14, 1},     // no estimate: one
      {{8, 20}, -1, 14, 1},
      {{8, 20}, 1e-30f, 14, 0xffffffffu},  // saturates
      {{8, 20}, 2000, ALL, 0xffffffffu},   // offline: whole passes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bands_per_turn(c.bands, c.sample_ms, c.turn_ms), c.count)
        << c.bands.count << " bands of a " << c.sample_ms << " ms pass in " << c.turn_ms << " ms";
  }
}

TEST(SampleMask, SmallestPowerOfTwoThatReachesTheCount) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 0},
                                                           {2, 1},
                                                           {3, 3},
                                                           {4, 3},
                                                           {5, 7},
                                                           {1000, 1023},
                                                           {1024, 1023},
                                                           {(1u << 19) + 1, 1048575},
                                                           {3'000'000, 1048575},
                                                           {0xffffffff, 1048575},
                                                           {0, 0}};
  for (auto [samples, mask] : cases) EXPECT_EQ(sample_mask(samples), mask) << samples;
}

TEST(RowBytes, RoundsRowsUpTo256Bytes) {
  EXPECT_EQ(row_bytes(1), 256u);
  EXPECT_EQ(row_bytes(32), 256u);
  EXPECT_EQ(row_bytes(33), 512u);
  EXPECT_EQ(row_bytes(1920), 15360u);
}

}  // namespace
}  // namespace quorrin::upload
