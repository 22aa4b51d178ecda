/*
 * Packs nodes whose boxes are awkward to quantise, decodes the corners and compares them with the
 * originals. Both children share one origin and one step per axis, so a child's precision depends
 * on the extent of the pair together. The checks run in double, where the original bounds are
 * exact.
 */
#include "bvh/packed_node.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "bvh/entry.h"

namespace quorrin::bvh {
namespace {

// One entry is an inner index and the other a leaf, so both kinds must come through packing
// unchanged.
Node node_of(std::array<float, 3> a_lo, std::array<float, 3> a_hi, std::array<float, 3> b_lo,
             std::array<float, 3> b_hi) {
  Node n;
  n.a_min = a_lo;
  n.a_max = a_hi;
  n.b_min = b_lo;
  n.b_max = b_hi;
  n.a = 7;
  n.b = leaf_entry(3, 9);
  return n;
}

// Every decoded corner lies outside its box, by less than a step and an f32 rounding (unless
// it overflowed to infinity); each step reaches across the node's box in 255 steps or fewer,
// is no smaller than 2^-100 and has at most 16 significant bits.
TEST(PackNode, CornersRoundOutwardByLessThanAStep) {
  struct Case {
    std::string name;
    Node node;
  };
  // Close to the largest float, about 3.4e38, so the extent from -big to big, 6e38, no longer fits
  // in f32.
  const float big = 3e38f;
  const Case cases[] = {
      {"unit boxes side by side", node_of({0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {2, 1, 1})},
      {"odd corners",
       node_of({-0.3f, 1.7f, -5.1f}, {0.9f, 2.2f, 3.3f}, {0.1f, 1.9f, -2}, {4.4f, 2.1f, 9})},
      {"far from zero, small", node_of({1e6f, -1e6f, 7}, {1e6f + 0.5f, -1e6f + 0.25f, 7.001f},
                                       {1e6f + 0.1f, -1e6f, 7}, {1e6f + 0.3f, -1e6f + 0.1f, 7})},
      {"flat axis", node_of({0, 2, 0}, {1, 2, 1}, {-1, 2, -1}, {0.5f, 2, 0.5f})},
      {"tiny", node_of({0, 0, 0}, {1e-35f, 1e-35f, 1e-35f}, {0, 0, 0}, {1e-36f, 2e-36f, 3e-36f})},
      {"huge", node_of({-big, -big, 0}, {big, 0, 1}, {0, -1, 0}, {1, big, 1})},
      {"equal children", node_of({1, 2, 3}, {4, 5, 6}, {1, 2, 3}, {4, 5, 6})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PackedNode packed = pack_node(c.node);
    EXPECT_EQ(packed.a, c.node.a);
    EXPECT_EQ(packed.b, c.node.b);
    const std::array<float, 3> low_a = corner(packed, Corner::ALow),
                               high_a = corner(packed, Corner::AHigh),
                               low_b = corner(packed, Corner::BLow),
                               high_b = corner(packed, Corner::BHigh);
    for (int k = 0; k < 3; ++k) {
      const double step = packed.step[k];
      // Eight clear low bits leave 16 of the 24 significant bits, so the step times a count of up
      // to 255 fits in 24 bits.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(packed.step[k]) & 0xff, 0u) << "axis " << k;
      const double lo = std::min(c.node.a_min[k], c.node.b_min[k]);
      const double hi = std::max(c.node.a_max[k], c.node.b_max[k]);
      EXPECT_EQ(packed.origin[k], lo);
      if (hi > lo) {
        // The 1/4096 leaves room for rounding the step up. The floor decides for the tiny boxes,
        // where 1e-35 / 255 = 4e-38 is far below 2^-100 = 7.9e-31.
        EXPECT_LE(step, std::max((hi - lo) / 255 * (1 + 1.0 / 4096), 0x1p-100));
      }
      // One step and one rounding of the corner's f32 sum
      auto slack = [&](double x) {
        return step + std::abs(x) * 1.2e-7 +
               (std::isinf(static_cast<float>(step * 255)) ? INFINITY : 0);
      };
      // Containment gets no slack: a corner inside its box could make a ray miss what the box
      // holds.
      EXPECT_LE(low_a[k], c.node.a_min[k]);
      EXPECT_GE(high_a[k], c.node.a_max[k]);
      EXPECT_LE(low_b[k], c.node.b_min[k]);
      EXPECT_GE(high_b[k], c.node.b_max[k]);
      EXPECT_GE(low_a[k], c.node.a_min[k] - slack(c.node.a_min[k]));
      EXPECT_LE(high_a[k], c.node.a_max[k] + slack(c.node.a_max[k]));
      EXPECT_GE(low_b[k], c.node.b_min[k] - slack(c.node.b_min[k]));
      EXPECT_LE(high_b[k], c.node.b_max[k] + slack(c.node.b_max[k]));
    }
  }
}

}  // namespace
}  // namespace quorrin::bvh
