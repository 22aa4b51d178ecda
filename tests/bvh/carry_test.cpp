#include "bvh/carry.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "bvh/entry.h"

namespace quorrin::bvh {
namespace {

// What the kernel reads back: six bits from each of a child's six bounds, lowest first.
std::uint32_t read_entry(const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
  const float bounds[6] = {lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]};
  std::uint32_t entry = 0;
  for (int k = 0; k < 6; ++k) entry |= (std::bit_cast<std::uint32_t>(bounds[k]) & 63u) << 6 * k;
  return entry;
}

// How many floats lie between a and b, counting across zero.
std::int64_t steps(float a, float b) {
  const auto ordered = [](float f) {
    const auto w = std::bit_cast<std::uint32_t>(f);
    return (w & 0x80000000u) ? -std::int64_t{w & 0x7FFFFFFFu} : std::int64_t{w};
  };
  return std::llabs(ordered(a) - ordered(b));
}

// A bound moves by fewer than 64 floats, except next to zero, where it may cross to the
// other sign.
std::int64_t reach(float bound) { return steps(bound, 0.0f) < 64 ? 128 : 64; }

TEST(CarryEntries, TheKernelReadsTheEntriesBackFromBoxesThatOnlyGrew) {
  struct Case {
    const char* what;
    std::array<float, 3> lo, hi;
  };
  const float big = 3e38f, inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"positive", {1, 2, 3}, {4, 5, 6}},
      {"negative", {-6, -5, -4}, {-3, -2, -1}},
      {"zeros of both signs", {0.0f, -0.0f, 0.0f}, {-0.0f, 0.0f, 0.0f}},
      {"tiny, next to zero", {1e-44f, -1e-44f, 1e-40f}, {-1e-44f, 1e-44f, -1e-40f}},
      {"a binade's edge", {2, 0.5f, -2}, {2, 0.5f, -2}},
      {"beyond the limit", {-inf, -big, 1}, {inf, big, 2}},
  };
  const std::uint32_t entries[] = {0, 1, 0x0FFFFFFFu, leaf_entry(15, 0x0ABCDEFu), leaf_entry(1, 7)};
  for (const Case& c : cases) {
    for (const std::uint32_t a : entries) {
      SCOPED_TRACE(testing::Message() << c.what << ", entry " << a);
      Node node;
      node.a_min = c.lo;
      node.a_max = c.hi;
      node.b_min = c.hi;  // b's box turned inside out: its bounds move the other way
      node.b_max = c.lo;
      node.a = a;
      node.b = ~a & 0x7FFFFFFFu;
      Node carried = node;
      carry_entries(carried);
      EXPECT_EQ(read_entry(carried.a_min, carried.a_max), node.a);
      EXPECT_EQ(read_entry(carried.b_min, carried.b_max), node.b);
      EXPECT_EQ(carried.a, node.a);
      EXPECT_EQ(carried.b, node.b);
      for (int k = 0; k < 3; ++k) {
        const float lo = std::max(node.a_min[k], -CARRY_LIMIT);
        const float hi = std::min(node.a_max[k], CARRY_LIMIT);
        EXPECT_TRUE(std::isfinite(carried.a_min[k]) && std::isfinite(carried.a_max[k]));
        EXPECT_LE(carried.a_min[k], lo);
        EXPECT_GE(carried.a_max[k], hi);
        EXPECT_LT(steps(carried.a_min[k], lo), reach(lo));
        EXPECT_LT(steps(carried.a_max[k], hi), reach(hi));
        EXPECT_LE(carried.b_min[k], std::max(node.b_min[k], -CARRY_LIMIT));
        EXPECT_GE(carried.b_max[k], std::min(node.b_max[k], CARRY_LIMIT));
      }
    }
  }
}

}  // namespace
}  // namespace quorrin::bvh
