#include "bvh/build.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "bvh/box.h"
#include "tree_check.h"

namespace quorrin::bvh {
namespace {

using testing::check_tree;

using Boxes = std::vector<float>;

void add_box(Boxes& boxes, float x0, float y0, float z0, float x1, float y1, float z1) {
  boxes.insert(boxes.end(), {x0, y0, z0, x1, y1, z1});
}
void add_cube(Boxes& boxes, float x, float y, float z, float size = 1) {
  add_box(boxes, x, y, z, x + size, y + size, z + size);
}
void add_point(Boxes& boxes, float x, float y, float z) { add_box(boxes, x, y, z, x, y, z); }

std::array<float, 6> child_box(const Node& node, bool a) {
  return a ? std::array<float, 6>{node.a_min[0], node.a_min[1], node.a_min[2],
                                  node.a_max[0], node.a_max[1], node.a_max[2]}
           : std::array<float, 6>{node.b_min[0], node.b_min[1], node.b_min[2],
                                  node.b_max[0], node.b_max[1], node.b_max[2]};
}

std::vector<std::uint32_t> identity(std::uint32_t n) {
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  return order;
}

TEST(Build, EmptyAndSinglePrimitive) {
  const Bvh empty = build({}, MESH_MAX_LEAF, MESH_STACK);
  EXPECT_EQ(empty.root, NO_NODE);
  EXPECT_TRUE(empty.nodes.empty());
  EXPECT_TRUE(empty.order.empty());
  EXPECT_EQ(empty.root_box, (std::array<float, 6>{}));

  Boxes one;
  add_box(one, -1, 2, 3, 4, 5, 6);
  const Bvh single = build(one, MESH_MAX_LEAF, MESH_STACK);
  EXPECT_EQ(single.root, 0x10000000u);
  EXPECT_TRUE(single.nodes.empty());
  EXPECT_EQ(single.order, std::vector<std::uint32_t>{0});
  EXPECT_EQ(single.root_box, (std::array<float, 6>{-1, 2, 3, 4, 5, 6}));
}

TEST(Build, SahChoosesBetweenLeafAndSplit) {
  Boxes overlapping4, overlapping5, two_clusters;
  for (int i = 0; i < 5; ++i) {
    add_cube(overlapping5, 0.1f * static_cast<float>(i), 0, 0, 10);
    if (i < 4) add_cube(overlapping4, 0.1f * static_cast<float>(i), 0, 0, 10);
  }
  for (float x : {0.0f, 0.5f, 100.0f, 100.5f}) add_cube(two_clusters, x, 0, 0);

  // Splitting four nearly coincident boxes costs more than testing all four
  const Bvh leaf = build(overlapping4, MESH_MAX_LEAF, MESH_STACK);
  EXPECT_EQ(leaf.root, 0x40000000u);
  EXPECT_TRUE(leaf.nodes.empty());
  // Five are more than the SAH may keep in one leaf
  const Bvh five = build(overlapping5, MESH_MAX_LEAF, MESH_STACK);
  EXPECT_EQ(five.root, 0u);
  check_tree(five, overlapping5);
  // Two distant pairs are cheaper apart
  const Bvh pairs = build(two_clusters, MESH_MAX_LEAF, MESH_STACK);
  ASSERT_EQ(pairs.nodes.size(), 1u);
  EXPECT_EQ(pairs.nodes[0].a, 0x20000000u);
  EXPECT_EQ(pairs.nodes[0].b, 0x20000002u);
  EXPECT_EQ(child_box(pairs.nodes[0], true), (std::array<float, 6>{0, 0, 0, 1.5f, 1, 1}));
  EXPECT_EQ(child_box(pairs.nodes[0], false), (std::array<float, 6>{100, 0, 0, 101.5f, 1, 1}));
}

TEST(Build, EqualCentroidsSplitAtTheUnsortedMedian) {
  Boxes copies;
  for (int i = 0; i < 40; ++i) add_box(copies, 0, 0, 0, 1, 1, 0);

  // 40 → 20 + 20 → 10 + 10 → 5 + 5 → 2 + 3, all in input order
  const Bvh tree = build(copies, MESH_MAX_LEAF, MESH_STACK);
  const testing::TreeShape shape = check_tree(tree, copies);
  std::vector<std::uint32_t> expected;
  for (int i = 0; i < 8; ++i) expected.insert(expected.end(), {2, 3});
  EXPECT_EQ(shape.leaf_counts, expected);
  EXPECT_EQ(shape.max_depth, 4u);
  EXPECT_EQ(tree.order, identity(40));

  // With the SAH budget at 0 (3 − 1 − ceil(log2(40 / 15))), ranges of up to 15 become leaves
  const Bvh shallow = build(copies, MESH_MAX_LEAF, 3);
  const testing::TreeShape at_budget = check_tree(shallow, copies);
  EXPECT_EQ(at_budget.leaf_counts, (std::vector<std::uint32_t>{10, 10, 10, 10}));
  EXPECT_EQ(at_budget.max_depth, 2u);
}

TEST(Build, MedianSplitSortsByTheLargestCentroidExtent) {
  // Past the budget every split is a median split: sorted along z (the largest extent),
  // equal centroids in ascending primitive number, −0 before +0
  Boxes boxes;
  const float z[] = {5, -0.0f, 3, 0.0f, -2, 3, 1, 4, -7, 2, 6, 8, 9, 10, 11, 12, 13};
  for (const float v : z) add_point(boxes, 0, v / 4, v);
  const Bvh tree = build(boxes, MESH_MAX_LEAF, 1);
  check_tree(tree, boxes);
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_EQ(tree.nodes[0].a, 0x80000000u);
  EXPECT_EQ(tree.nodes[0].b, 0x90000008u);
  EXPECT_EQ(tree.order,
            (std::vector<std::uint32_t>{8, 4, 1, 3, 6, 9, 2, 5, 7, 0, 10, 11, 12, 13, 14, 15, 16}));
}

TEST(Build, DegenerateBoxesSkipTheSahLeafTest) {
  // Points on a line: every split costs 0 and the node's area is 0
  Boxes three, six;
  for (float x : {0.0f, 1.0f, 2.0f}) add_point(three, x, 0, 0);
  for (float x : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 100.0f}) add_point(six, x, 0, 0);
  EXPECT_EQ(build(three, MESH_MAX_LEAF, MESH_STACK).root, 0x30000000u);

  // Six split at the first equal-cost boundary met, 14 on x: {0 … 4} | {100}, then
  // {0 … 3} | {4}; a median split would have made 3 + 3
  const Bvh tree = build(six, MESH_MAX_LEAF, MESH_STACK);
  check_tree(tree, six);
  ASSERT_EQ(tree.nodes.size(), 2u);
  EXPECT_EQ(tree.nodes[0].a, 1u);
  EXPECT_EQ(tree.nodes[0].b, 0x10000005u);
  EXPECT_EQ(tree.nodes[1].a, 0x40000000u);
  EXPECT_EQ(tree.nodes[1].b, 0x10000004u);
  EXPECT_EQ(tree.order[5], 5u);
  EXPECT_EQ(tree.order[4], 4u);
}

TEST(Build, EqualCostsKeepTheLowerAxisAndTheHigherBoundary) {
  // Four cubes at the corners of a square in x and y: splitting on x or y costs the same
  Boxes corners;
  for (auto [x, y] : {std::pair{0.0f, 0.0f}, {10.0f, 0.0f}, {0.0f, 10.0f}, {10.0f, 10.0f}}) {
    add_cube(corners, x, y, 0);
  }
  const Bvh square = build(corners, MESH_MAX_LEAF, MESH_STACK);
  ASSERT_FALSE(square.nodes.empty());
  EXPECT_EQ(child_box(square.nodes[0], true), (std::array<float, 6>{0, 0, 0, 1, 11, 1}));

  // Three cubes at x = 0, 8, 16 fall into bins 0, 8, 15: {0} | {8, 16} costs what
  // {0, 8} | {16} costs, and the higher boundary wins
  Boxes line;
  for (float x : {0.0f, 8.0f, 16.0f}) add_cube(line, x, 0, 0);
  const Bvh tree = build(line, MESH_MAX_LEAF, MESH_STACK);
  ASSERT_EQ(tree.nodes.size(), 2u);
  EXPECT_EQ(tree.nodes[0].a, 1u);
  EXPECT_EQ(tree.nodes[0].b, 0x10000002u);
  EXPECT_EQ(tree.order[2], 2u);
}

TEST(Build, SahDepthBudget) {
  struct Case {
    std::size_t n;
    unsigned stack_limit;
    int budget;
  } cases[] = {
      {0, MESH_STACK, 63},       {15, MESH_STACK, 63},       {16, MESH_STACK, 62},
      {30, MESH_STACK, 62},      {31, MESH_STACK, 61},       {1u << 26, MESH_STACK, 40},
      {1u << 20, TOP_STACK, 14}, {15u << 20, TOP_STACK, 11}, {(15u << 20) + 1, TOP_STACK, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sah_depth_budget(c.n, c.stack_limit), c.budget) << c.n << " in " << c.stack_limit;
  }
}

// Triangles flat in x at geometrically growing scales 16^i: binning can only ever peel off
// the largest cluster, so without a depth budget the tree is as deep as there are clusters.
Boxes geometric_clusters(std::uint32_t n, int clusters) {
  Boxes boxes;
  for (std::uint32_t p = 0; p < n; ++p) {
    const float s = std::ldexp(1.0f, 4 * static_cast<int>(p % clusters) - 120);
    add_box(boxes, s, 0, 0, s, s, s);
  }
  return boxes;
}

// Small triangles along a logarithmic spiral that winds into its centre.
Boxes spiral(std::uint32_t n) {
  Boxes boxes;
  for (std::uint32_t p = 0; p < n; ++p) {
    const double r = std::exp2(-static_cast<double>(p) / 200), a = 0.2 * p;
    const auto x = static_cast<float>(r * std::cos(a)), y = static_cast<float>(r * std::sin(a));
    const auto size = static_cast<float>(r / 8);
    add_box(boxes, x, y, 0, x + size, y + size, 0);
  }
  return boxes;
}

// Sizes are kept small enough for a debug build; the budget itself is checked above for
// the largest inputs.
TEST(Build, DepthStaysWithinTheStacks) {
  Boxes identical;
  for (int i = 0; i < (1 << 16); ++i) add_box(identical, 0, 0, 0, 1, 1, 0);
  const Boxes clusters = geometric_clusters(1 << 14, 60);
  const Boxes coil = spiral(1 << 14);

  // The clusters are adversarial: out of the budget's reach, the tree grows past 64 levels
  EXPECT_GT(check_tree(build(clusters, MESH_MAX_LEAF, 1000), clusters).max_depth, 64u);

  struct Case {
    const char* name;
    const Boxes& boxes;
  } cases[] = {{"identical", identical}, {"geometric clusters", clusters}, {"spiral", coil}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(check_tree(build(c.boxes, MESH_MAX_LEAF, MESH_STACK), c.boxes).max_depth,
              MESH_STACK - 1);
    EXPECT_LE(check_tree(build(c.boxes, TOP_MAX_LEAF, TOP_STACK), c.boxes).max_depth,
              TOP_STACK - 1);
  }
}

// Scattered boxes of random sizes, none of them empty.
Boxes random_boxes(std::uint32_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> place(-100, 100), size(0.01f, 4);
  Boxes boxes;
  for (std::uint32_t p = 0; p < n; ++p) {
    const float x = place(rng), y = place(rng), z = place(rng);
    add_box(boxes, x, y, z, x + size(rng), y + size(rng), z + size(rng));
  }
  return boxes;
}

// Threads share out the subtrees and the binning near the root; the tree, its numbering and
// its order must come out as one thread builds them.
TEST(Build, TheTreeDoesNotDependOnTheNumberOfThreads) {
  Boxes identical;
  for (int i = 0; i < 20000; ++i) add_box(identical, 0, 0, 0, 1, 1, 0);
  const Boxes scattered = random_boxes(100000);
  const Boxes clusters = geometric_clusters(1 << 15, 60);
  const Boxes coil = spiral(1 << 15);
  struct Case {
    const char* name;
    const Boxes& boxes;
  } cases[] = {
      {"identical", identical}, {"scattered", scattered}, {"clusters", clusters}, {"spiral", coil}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bvh alone = build(c.boxes, MESH_MAX_LEAF, MESH_STACK, 1);
    ASSERT_GT(alone.nodes.size(), 1000u);
    for (unsigned threads : {2u, 3u, 8u}) {
      SCOPED_TRACE(threads);
      const Bvh shared = build(c.boxes, MESH_MAX_LEAF, MESH_STACK, threads);
      ASSERT_EQ(shared.nodes.size(), alone.nodes.size());
      EXPECT_EQ(
          std::memcmp(shared.nodes.data(), alone.nodes.data(), alone.nodes.size() * sizeof(Node)),
          0);
      EXPECT_EQ(shared.order, alone.order);
      EXPECT_EQ(shared.root_box, alone.root_box);
      EXPECT_EQ(shared.root, alone.root);
    }
  }
}

TEST(Build, BoundsRoundOutwards) {
  struct Case {
    double value;
    float below, above;
  } cases[] = {
      {0.1, 0.099999994f, 0.1f},
      {-0.1, -0.1f, -0.099999994f},
      {1.5, 1.5f, 1.5f},
      {-0.0, -0.0f, -0.0f},
      {1e300, FLT_MAX, INFINITY},
      {-1e300, -INFINITY, -FLT_MAX},
      {1e-300, 0.0f, std::nextafter(0.0f, 1.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(round_down(c.value), c.below);
    EXPECT_EQ(round_up(c.value), c.above);
    EXPECT_LE(round_down(c.value), c.value);
    EXPECT_GE(round_up(c.value), c.value);
  }
}

TEST(TriangleBoxes, BoundWholeTrianglesOnly) {
  const float positions[] = {0, 0, 0, 2, -1, 3, 1, 5, -4, 7, 7, 7};
  const std::uint32_t indices[] = {0, 1, 2, 3, 1, 0, 2, 3};
  EXPECT_EQ(triangle_boxes(positions, indices),
            (std::vector<float>{0, -1, -4, 2, 5, 3, 0, -1, 0, 7, 7, 7}));
}

}  // namespace
}  // namespace quorrin::bvh
