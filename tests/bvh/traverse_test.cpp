/*
 * Checks the traversal from the bottom up: the inverse direction, the entry into a box, the
 * triangle test, then whole walks over hand-made nodes. FAR is both the open limit on t and the
 * helpers' answer for a miss.
 */
#include "bvh/traverse.h"

#include <gtest/gtest.h>

#include <utility>

namespace quorrin::bvh {
namespace {

Tri triangle(Vec3 p0, Vec3 p1, Vec3 p2) {
  Tri t;
  t.v0 = p0;
  for (int k = 0; k < 3; ++k) {
    t.e1[k] = p1[k] - p0[k];
    t.e2[k] = p2[k] - p0[k];
  }
  return t;
}

// The triangle x + y ≤ 1 in the plane z = z0.
Tri flat(float z0) { return triangle({0, 0, z0}, {1, 0, z0}, {0, 1, z0}); }

TEST(KernelHelpers, InverseDirKeepsInfinitiesOut) {
  // A zero of either sign becomes +1e20, while a tiny negative component keeps its sign. With an
  // infinity, an origin lying on a face would give 0 * inf = NaN in the box test.
  EXPECT_EQ(inverse_dir({0.0f, -0.0f, -1e-25f}), (Vec3{1e20f, 1e20f, -1e20f}));
  EXPECT_EQ(inverse_dir({2, -4, 1e-20f}), (Vec3{0.5f, -0.25f, 1e20f}));
}

TEST(KernelHelpers, BoxDistance) {
  const Vec3 lo{0, 0, 0}, hi{1, 1, 1};
  struct Case {
    const char* name;
    Vec3 o, d;
    float t_far, expected;
  } cases[] = {
      {"enters at 2", {-2, 0.5f, 0.5f}, {1, 0, 0}, FAR, 2},
      {"starts inside", {0.5f, 0.5f, 0.5f}, {0, -1, 0}, FAR, 0},
      {"misses", {-2, 2, 0.5f}, {1, 0, 0}, FAR, FAR},
      {"beyond the nearest hit", {-2, 0.5f, 0.5f}, {1, 0, 0}, 1.5f, FAR},
      {"behind the origin", {2, 0.5f, 0.5f}, {1, 0, 0}, FAR, FAR},
      {"parallel to a face, through", {0.5f, -3, 0.5f}, {0, 2, -0.0f}, FAR, 1.5f},
      {"along an edge", {-1, 0, 0}, {1, 0, 0}, FAR, 1},
  };
  for (const Case& c : cases) {
    // For the ray parallel to a face, y enters at (0 + 3) * 0.5 = 1.5, while x and z span about
    // -5e19 to 5e19 and do not narrow it.
    EXPECT_EQ(box_distance(lo, hi, c.o, inverse_dir(c.d), c.t_far), c.expected) << c.name;
  }
}

TEST(KernelHelpers, TriHit) {
  const Tri tri = flat(0);
  struct Case {
    const char* name;
    Vec3 o, d;
    float t_far;
    bool hit;
    float t, u, v;
  } cases[] = {
      {"from the front", {0.25f, 0.5f, 2}, {0, 0, -1}, FAR, true, 2, 0.25f, 0.5f},
      {"from behind", {0.25f, 0.5f, -2}, {0, 0, 2}, FAR, true, 1, 0.25f, 0.5f},
      {"on the long edge", {0.5f, 0.5f, 1}, {0, 0, -1}, FAR, true, 1, 0.5f, 0.5f},
      {"outside", {0.75f, 0.5f, 1}, {0, 0, -1}, FAR, false, 0, 0, 0},
      {"parallel", {0.25f, 0.25f, 0}, {1, 0, 0}, FAR, false, 0, 0, 0},
      {"behind the origin", {0.25f, 0.25f, -1}, {0, 0, -1}, FAR, false, 0, 0, 0},
      {"beyond t_far", {0.25f, 0.25f, 2}, {0, 0, -1}, 2, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // t counts in lengths of d, which need not be a unit vector: from behind, 2 units along (0, 0,
    // 2) give t = 1. The limit is exclusive, as a hit at t = 2 with t_far = 2 is a miss.
    const TriHit h = tri_hit(tri, c.o, c.d, c.t_far);
    if (!c.hit) {
      EXPECT_EQ(h.t, FAR);
      continue;
    }
    EXPECT_FLOAT_EQ(h.t, c.t);
    EXPECT_FLOAT_EQ(h.u, c.u);
    EXPECT_FLOAT_EQ(h.v, c.v);
  }
}

TEST(Walk, EdgeCases) {
  const Vec3 o{0.25f, 0.25f, 5}, down{0, 0, -1};
  // Nothing placed
  EXPECT_FALSE(trace_ray({}, {}, {}, NO_NODE, o, down, FAR, false).found);
  EXPECT_EQ(trace_ray({}, {}, {}, NO_NODE, o, down, 7, false).t, 7);

  // A mesh that is one leaf needs no nodes; any-hit takes the first triangle it finds
  const Tri tris[] = {flat(-1), flat(2), flat(1)};
  // From z = 5 the triangles lie at t = 6, 3 and 4, so the closest is neither the first nor the
  // last in the leaf.
  const Hit closest = trace_mesh({}, tris, leaf_entry(3, 0), o, down, FAR, false);
  EXPECT_EQ(closest.primitive, 1u);
  EXPECT_FLOAT_EQ(closest.t, 3);
  const Hit any = trace_mesh({}, tris, leaf_entry(3, 0), o, down, FAR, true);
  EXPECT_TRUE(any.found);
  EXPECT_EQ(any.primitive, 0u);
  EXPECT_FLOAT_EQ(any.t, 6);
  EXPECT_FALSE(trace_mesh({}, tris, leaf_entry(3, 0), o, down, 2.5f, false).found);

  // Two children entered at the same distance: child a goes first
  Node node;
  node.a_min = node.b_min = {0, 0, -2};
  node.a_max = node.b_max = {1, 1, 3};
  node.a = leaf_entry(1, 0);
  node.b = leaf_entry(1, 1);
  const Node nodes[] = {node};
  const Tri pair[] = {flat(-1), flat(2)};
  // Any-hit stops at its first triangle, so the primitive it reports shows which child was visited
  // first.
  EXPECT_EQ(trace_mesh(nodes, pair, 0, o, down, FAR, true).primitive, 0u);
  std::swap(node.a, node.b);
  const Node swapped[] = {node};
  EXPECT_EQ(trace_mesh(swapped, pair, 0, o, down, FAR, true).primitive, 1u);
  // The closest hit is found whichever child holds it
  EXPECT_EQ(trace_mesh(nodes, pair, 0, o, down, FAR, false).primitive, 1u);
  // Child a now holds the triangle at t = 3, and the one in b at t = 6 must not replace it.
  EXPECT_EQ(trace_mesh(swapped, pair, 0, o, down, FAR, false).primitive, 1u);
}

}  // namespace
}  // namespace quorrin::bvh
