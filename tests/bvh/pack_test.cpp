#include "bvh/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "bvh/box.h"
#include "tree_check.h"

namespace quorrin::bvh {
namespace {

Node node(std::uint32_t a, std::uint32_t b, float tag) {
  Node n;
  n.a = a;
  n.b = b;
  n.a_min = {tag, 0, 0};
  n.b_max = {tag + 1, 1, 1};
  return n;
}

// Distinct positions: vertex v sits at (v, 10 v, 100 v).
std::vector<float> positions(std::uint32_t vertices) {
  std::vector<float> p;
  for (std::uint32_t v = 0; v < vertices; ++v) {
    p.insert(p.end(), {float(v), 10.0f * float(v), 100.0f * float(v)});
  }
  return p;
}

TEST(PackMeshes, RebasesEntriesAndTrianglesMeshAfterMesh) {
  // Hand-made trees: 2 nodes over 4 triangles, 3 nodes over 5, an empty one, a single leaf
  // of 3 (the two stray indices of the last mesh are not a triangle)
  Bvh first{{node(1, leaf_entry(1, 3), 1), node(leaf_entry(2, 0), leaf_entry(1, 2), 2)},
            {3, 1, 0, 2},
            {0, 0, 0, 4, 40, 400},
            0};
  Bvh second{{node(1, 2, 3), node(leaf_entry(1, 0), leaf_entry(1, 1), 4),
              node(leaf_entry(2, 2), leaf_entry(1, 4), 5)},
             {4, 3, 2, 1, 0},
             {1, 2, 3, 4, 5, 6},
             0};
  Bvh empty;
  Bvh leaf{{}, {2, 0, 1}, {-1, -1, -1, 1, 1, 1}, leaf_entry(3, 0)};
  const std::vector<float> p = positions(6);
  const std::vector<std::uint32_t> four{0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5};
  const std::vector<std::uint32_t> five{0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5, 5, 4, 3};
  const std::vector<std::uint32_t> three{0, 1, 2, 1, 2, 3, 5, 4, 3, 0, 1};
  const MeshInput inputs[] = {
      {p, four, first, 0}, {p, five, second, 6}, {{}, {}, empty, 12}, {p, three, leaf, 12}};
  const PackedMeshes packed = pack_meshes(inputs);

  EXPECT_EQ(packed.roots, (std::vector<std::uint32_t>{0, 2, NO_NODE, leaf_entry(3, 9)}));
  ASSERT_EQ(packed.nodes.size(), 5u);
  // The first mesh is unchanged; the second's inner entries move by 2 nodes, its leaves by
  // the first mesh's 4 triangles; boxes are copied, each bound moved outward by a few units in
  // the last place to carry the entries (carry_test.cpp)
  EXPECT_EQ(packed.nodes[0].a, 1u);
  EXPECT_EQ(packed.nodes[0].b, leaf_entry(1, 3));
  EXPECT_EQ(packed.nodes[2].a, 3u);
  EXPECT_EQ(packed.nodes[2].b, 4u);
  EXPECT_EQ(packed.nodes[3].a, leaf_entry(1, 4));
  EXPECT_EQ(packed.nodes[4].a, leaf_entry(2, 6));
  EXPECT_EQ(packed.nodes[4].b, leaf_entry(1, 8));
  for (int k = 0; k < 3; ++k) {
    const float tolerance = 64 * std::numeric_limits<float>::epsilon() * 6;
    EXPECT_NEAR(packed.nodes[4].a_min[k], (std::array<float, 3>{5, 0, 0})[k], tolerance);
    EXPECT_NEAR(packed.nodes[4].b_max[k], (std::array<float, 3>{6, 1, 1})[k], tolerance);
  }
  EXPECT_EQ(packed.bounds, (std::vector<std::array<float, 6>>{
                               first.root_box, second.root_box, {}, leaf.root_box}));

  // Triangles in each tree's leaf order, with absolute vertex indices
  ASSERT_EQ(packed.tris.size(), 12u);
  const Tri& t = packed.tris[4];  // the second mesh's triangle 4: corners 5, 4, 3
  EXPECT_EQ(t.v0, (std::array<float, 3>{5, 50, 500}));
  EXPECT_EQ(t.e1, (std::array<float, 3>{-1, -10, -100}));
  EXPECT_EQ(t.e2, (std::array<float, 3>{-2, -20, -200}));
  EXPECT_EQ((std::array<std::uint32_t, 3>{t.i0, t.i1, t.i2}),
            (std::array<std::uint32_t, 3>{11, 10, 9}));
  EXPECT_EQ(packed.tris[0].i0, 3u);   // the first mesh's triangle 3
  EXPECT_EQ(packed.tris[9].i0, 17u);  // the last mesh's triangle 2: corners 5, 4, 3
}

TEST(InvertAffine, InvertsOrRefuses) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    Affine m;
    bool invertible;
  } cases[] = {
      {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, true},
      {"rotation, scale, shear and translation",
       {0, -2, 0.5f, 3, 1.5f, 0, 0, -4, 0, 0.25f, 3, 7},
       true},
      {"tiny but regular", {1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-9f, 0}, true},
      {"one axis scaled by 0", {1, 0, 0, 5, 0, 0, 0, 5, 0, 0, 1, 5}, false},
      {"determinant at most 1e-30", {1e-10f, 0, 0, 0, 0, 1e-10f, 0, 0, 0, 0, 1e-11f, 0}, false},
      {"rank 2", {1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0}, false},
      {"NaN", {nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, false},
      {"infinite determinant", {inf, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto inverse = invert_affine(c.m);
    ASSERT_EQ(inverse.has_value(), c.invertible);
    if (!inverse) continue;
    // inverse · m is the identity, translation included
    for (int r = 0; r < 3; ++r) {
      for (int col = 0; col < 4; ++col) {
        double v = col == 3 ? (*inverse)[4 * r + 3] : 0;
        for (int k = 0; k < 3; ++k) v += (*inverse)[4 * r + k] * c.m[4 * k + col];
        EXPECT_NEAR(v, r == col ? 1 : 0, 1e-12) << r << ", " << col;
      }
    }
  }
}

// A mesh of one triangle spanning the box (-1, -1, -1) … (1, 1, 1), packed.
PackedMeshes cube_mesh_and_empty_mesh(Bvh& tree) {
  static const std::vector<float> p{-1, -1, -1, 1, 1, -1, 1, -1, 1};
  static const std::vector<std::uint32_t> i{0, 1, 2};
  tree = build(triangle_boxes(p, i), MESH_MAX_LEAF, MESH_STACK);
  static Bvh empty;
  const MeshInput inputs[] = {{p, i, tree, 0}, {{}, {}, empty, 3}};
  return pack_meshes(inputs);
}

Affine translate(float x, float y, float z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z}; }

Affine inverse_f32(const Affine& m) {
  const auto inverse = invert_affine(m);
  Affine out{};
  for (int i = 0; i < 12; ++i) out[i] = static_cast<float>((*inverse)[i]);
  return out;
}

TEST(PackTop, SkipsWhatCannotBeTracedAndRebasesInnerEntries) {
  Bvh tree;
  const PackedMeshes packed = cube_mesh_and_empty_mesh(tree);
  const Affine flat{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  const std::uint32_t base = 7;

  // Nothing placed, or nothing traceable: no tree
  for (const std::vector<Placed>& placed :
       {std::vector<Placed>{}, std::vector<Placed>{{1, translate(0, 0, 0)}, {0, flat}}}) {
    const PackedTop top = pack_top(packed, placed, base);
    EXPECT_EQ(top.root, NO_NODE);
    EXPECT_TRUE(top.nodes.empty());
    EXPECT_TRUE(top.order.empty());
    EXPECT_TRUE(top.to_object.empty());
  }

  // One instance: a leaf root, not rebased
  const std::vector<Placed> one{{0, translate(5, 0, 0)}};
  const PackedTop single = pack_top(packed, one, base);
  EXPECT_EQ(single.root, 0x10000000u);
  EXPECT_EQ(single.order, std::vector<std::uint32_t>{0});
  EXPECT_EQ(single.to_object, std::vector<Affine>{translate(-5, 0, 0)});

  // The empty mesh's and the flat instance are left out; the other two are far apart
  const std::vector<Placed> mixed{
      {1, translate(0, 0, 0)}, {0, flat}, {0, translate(10, 0, 0)}, {0, translate(-10, 0, 0)}};
  const PackedTop top = pack_top(packed, mixed, base);
  EXPECT_EQ(top.root, base);
  ASSERT_EQ(top.nodes.size(), 1u);
  EXPECT_EQ(top.nodes[0].a, leaf_entry(1, 0));
  EXPECT_EQ(top.nodes[0].b, leaf_entry(1, 1));
  ASSERT_EQ(top.order.size(), 2u);
  EXPECT_EQ(std::min(top.order[0], top.order[1]), 2u);
  EXPECT_EQ(std::max(top.order[0], top.order[1]), 3u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(top.to_object[k], inverse_f32(mixed[top.order[k]].to_world));
  }
}

TEST(PackTop, WorldBoxesHoldTheTransformedMeshBox) {
  Bvh tree;
  const PackedMeshes packed = cube_mesh_and_empty_mesh(tree);
  // Rotated about y by 30° and about x by 50°, scaled by 3, moved; and one far away
  const double cy = std::cos(0.5236), sy = std::sin(0.5236), cx = std::cos(0.8727),
               sx = std::sin(0.8727);
  const double r[3][3] = {{3 * cy, 3 * sy * sx, 3 * sy * cx},
                          {0, 3 * cx, -3 * sx},
                          {-3 * sy, 3 * cy * sx, 3 * cy * cx}};
  Affine rotated{};
  for (int row = 0; row < 3; ++row) {
    for (int c = 0; c < 3; ++c) rotated[4 * row + c] = static_cast<float>(r[row][c]);
  }
  rotated[3] = 0.25f;
  rotated[7] = -1.5f;
  rotated[11] = 2;
  const std::vector<Placed> placed{{0, rotated}, {0, translate(1000, 0, 0)}};
  const PackedTop top = pack_top(packed, placed, 0);
  ASSERT_EQ(top.nodes.size(), 1u);
  const Node& root = top.nodes[0];
  const bool in_a = top.order[0] == 0;
  const std::array<float, 3> lo = in_a ? root.a_min : root.b_min;
  const std::array<float, 3> hi = in_a ? root.a_max : root.b_max;

  // The box of the eight transformed corners, in f64
  Box corners;
  const auto& mesh_box = packed.bounds[0];
  for (int corner = 0; corner < 8; ++corner) {
    double p[3];
    for (int row = 0; row < 3; ++row) {
      p[row] = rotated[4 * row + 3];
      for (int c = 0; c < 3; ++c) {
        p[row] += double{rotated[4 * row + c]} * mesh_box[(corner >> c & 1) ? c + 3 : c];
      }
    }
    for (int k = 0; k < 3; ++k) {
      corners.lo[k] = std::min(corners.lo[k], p[k]);
      corners.hi[k] = std::max(corners.hi[k], p[k]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_LE(lo[k], corners.lo[k]);
    EXPECT_GE(hi[k], corners.hi[k]);
    // Rounded outward to f32, then moved by up to 63 units in the last place to carry the
    // entries.
    const double carried = 64 * std::numeric_limits<float>::epsilon();
    EXPECT_NEAR(lo[k], corners.lo[k], 1e-5 + carried * std::abs(corners.lo[k]));
    EXPECT_NEAR(hi[k], corners.hi[k], 1e-5 + carried * std::abs(corners.hi[k]));
  }
}

TEST(PackTop, LeavesHoldAtMostTwoInstances) {
  Bvh tree;
  const PackedMeshes packed = cube_mesh_and_empty_mesh(tree);
  std::vector<Placed> placed;
  for (int i = 0; i < 60; ++i) {
    placed.push_back({0, translate(float(i % 8) * 1.5f, float(i / 8) * 0.5f, float(i % 3))});
  }
  const std::uint32_t base = 100;
  const PackedTop top = pack_top(packed, placed, base);
  ASSERT_EQ(top.root, base);
  std::uint32_t instances = 0;
  for (const Node& n : top.nodes) {
    for (const std::uint32_t entry : {n.a, n.b}) {
      if (is_inner(entry)) {
        EXPECT_GT(entry, base);
        EXPECT_LT(entry, base + top.nodes.size());
      } else {
        EXPECT_LE(entry_count(entry), TOP_MAX_LEAF);
        instances += entry_count(entry);
      }
    }
  }
  EXPECT_EQ(instances, 60u);
}

}  // namespace
}  // namespace quorrin::bvh
