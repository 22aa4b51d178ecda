// The packed trees, walked as the kernel walks them, find exactly what a loop over every
// triangle finds: random triangle soups on their own and placed as transformed instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "bvh/build.h"
#include "bvh/pack.h"
#include "bvh/traverse.h"
#include "tree_check.h"

namespace quorrin::bvh {
namespace {

struct Soup {
  std::vector<float> positions;
  std::vector<std::uint32_t> indices;
};

class Random {
 public:
  explicit Random(unsigned seed) : rng_(seed) {}
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  unsigned below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  // Triangles with centres in a cube of half-width extent and corners up to size away.
  Soup soup(unsigned triangles, float extent, float size) {
    Soup s;
    for (unsigned t = 0; t < triangles; ++t) {
      const float c[3] = {uniform(-extent, extent), uniform(-extent, extent),
                          uniform(-extent, extent)};
      for (int corner = 0; corner < 3; ++corner) {
        for (int k = 0; k < 3; ++k) s.positions.push_back(c[k] + uniform(-size, size));
      }
    }
    // Corners in a shuffled vertex order, so that indices matter
    const auto vertices = static_cast<std::uint32_t>(3 * triangles);
    std::vector<std::uint32_t> slot(vertices);
    for (std::uint32_t v = 0; v < vertices; ++v) slot[v] = v;
    std::shuffle(slot.begin(), slot.end(), rng_);
    std::vector<float> shuffled(s.positions.size());
    for (std::uint32_t v = 0; v < vertices; ++v) {
      for (int k = 0; k < 3; ++k) shuffled[3 * slot[v] + k] = s.positions[3 * v + k];
      s.indices.push_back(slot[v]);
    }
    s.positions = shuffled;
    return s;
  }

  // Directions of every kind, a quarter of them with zero (or negative zero) components.
  Vec3 direction() {
    std::normal_distribution<float> normal;
    Vec3 d{normal(rng_), normal(rng_), normal(rng_)};
    if (below(4) == 0) d[below(3)] = below(2) ? 0.0f : -0.0f;
    if (below(8) == 0) d[below(3)] = below(2) ? 0.0f : -0.0f;
    return d;
  }

  // An origin in the cube, aimed at a target half of the time.
  std::pair<Vec3, Vec3> ray(float extent, const Vec3& target) {
    const Vec3 o{uniform(-extent, extent), uniform(-extent, extent), uniform(-extent, extent)};
    if (below(2)) return {o, direction()};
    return {o, Vec3{target[0] - o[0], target[1] - o[1], target[2] - o[2]}};
  }

 private:
  std::mt19937 rng_;
};

// A point inside a triangle. Rays aimed exactly at a corner can graze the corner of its box,
// where the f32 slab test may miss by a rounding step; that is the kernel's box test, and
// not what these tests are after.
Vec3 inside(const Soup& s, unsigned triangle) {
  Vec3 p{};
  const float weights[3] = {0.2f, 0.3f, 0.5f};
  for (int c = 0; c < 3; ++c) {
    const std::uint32_t v = s.indices[3 * triangle + c];
    for (int k = 0; k < 3; ++k) p[k] += weights[c] * s.positions[3 * v + k];
  }
  return p;
}

// The closest (or with any_hit, the first) hit over tris[first … first + count − 1].
void brute_force(std::span<const Tri> tris, std::uint32_t first, std::uint32_t count, const Vec3& o,
                 const Vec3& d, std::uint32_t instance, Hit& hit) {
  for (std::uint32_t i = first; i < first + count; ++i) {
    const TriHit h = tri_hit(tris[i], o, d, hit.t);
    if (h.t < hit.t) hit = Hit{true, h.t, instance, i, h.u, h.v};
  }
}

void expect_same(const Hit& tree, const Hit& brute) {
  ASSERT_EQ(tree.found, brute.found);
  if (!brute.found) return;
  EXPECT_EQ(tree.t, brute.t);
  EXPECT_EQ(tree.instance, brute.instance);
  EXPECT_EQ(tree.primitive, brute.primitive);
  EXPECT_EQ(tree.u, brute.u);
  EXPECT_EQ(tree.v, brute.v);
}

TEST(WalkProperty, SoupsAgreeWithBruteForce) {
  struct Case {
    unsigned triangles;
    float size;  // of a triangle, in a cube of half-width 10
  } cases[] = {{1, 3}, {2, 3}, {5, 8}, {40, 0.5f}, {300, 2}, {3000, 0.3f}, {3000, 6}};
  Random random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.triangles << " triangles of size " << c.size);
    const Soup soup = random.soup(c.triangles, 10, c.size);
    const std::vector<float> boxes = triangle_boxes(soup.positions, soup.indices);
    const Bvh tree = build(boxes, MESH_MAX_LEAF, MESH_STACK);
    testing::check_tree(tree, boxes);
    const MeshInput input[] = {{soup.positions, soup.indices, tree, 0}};
    const PackedMeshes packed = pack_meshes(input);

    int hits = 0;
    for (int r = 0; r < 400; ++r) {
      const auto [o, d] = random.ray(14, inside(soup, random.below(c.triangles)));
      const float t_max = random.below(3) ? FAR : random.uniform(0, 20);
      Hit brute;
      brute.t = t_max;
      brute_force(packed.tris, 0, c.triangles, o, d, 0, brute);
      hits += brute.found;
      expect_same(trace_mesh(packed.nodes, packed.tris, packed.roots[0], o, d, t_max, false),
                  brute);
      const Hit any = trace_mesh(packed.nodes, packed.tris, packed.roots[0], o, d, t_max, true);
      ASSERT_EQ(any.found, brute.found);
      if (any.found) {
        EXPECT_EQ(tri_hit(packed.tris[any.primitive], o, d, t_max).t, any.t);
      }
    }
    EXPECT_GT(hits, 80);  // the rays aimed at triangles mostly hit
  }
}

// A rotation from a random unit quaternion, scaled per axis, and moved.
Affine random_transform(Random& random) {
  float q[4];
  float length = 0;
  for (float& c : q) {
    c = random.uniform(-1, 1);
    length += c * c;
  }
  for (float& c : q) c /= std::sqrt(length);
  const float w = q[0], x = q[1], y = q[2], z = q[3];
  const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                         {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                         {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  Affine m{};
  for (int c = 0; c < 3; ++c) {
    const float scale = random.uniform(0.3f, 2.5f);
    for (int row = 0; row < 3; ++row) m[4 * row + c] = r[row][c] * scale;
  }
  for (int row = 0; row < 3; ++row) m[4 * row + 3] = random.uniform(-25, 25);
  return m;
}

Vec3 apply(const Affine& m, const Vec3& p, float w) {
  Vec3 out;
  for (int r = 0; r < 3; ++r) {
    out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + w * m[4 * r + 3];
  }
  return out;
}

TEST(WalkProperty, InstancedScenesAgreeWithBruteForce) {
  Random random(11);
  // Four meshes, one of them empty, and their trees
  std::vector<Soup> soups{random.soup(200, 3, 1), random.soup(9, 2, 1.5f), Soup{},
                          random.soup(500, 4, 0.4f)};
  std::vector<Bvh> trees;
  std::vector<MeshInput> inputs;
  std::vector<std::uint32_t> tri_base;
  std::uint32_t vertices = 0, triangles = 0;
  for (const Soup& s : soups) {
    trees.push_back(build(triangle_boxes(s.positions, s.indices), MESH_MAX_LEAF, MESH_STACK));
  }
  for (std::size_t m = 0; m < soups.size(); ++m) {
    inputs.push_back({soups[m].positions, soups[m].indices, trees[m], vertices});
    tri_base.push_back(triangles);
    vertices += static_cast<std::uint32_t>(soups[m].positions.size() / 3);
    triangles += static_cast<std::uint32_t>(soups[m].indices.size() / 3);
  }
  const PackedMeshes packed = pack_meshes(inputs);

  // Forty placed instances, some of the empty mesh, one flattened
  std::vector<Placed> placed;
  for (int i = 0; i < 40; ++i) placed.push_back({random.below(4), random_transform(random)});
  placed[5].to_world[4] = placed[5].to_world[5] = placed[5].to_world[6] = 0;
  const PackedTop top = pack_top(packed, placed, static_cast<std::uint32_t>(packed.nodes.size()));
  std::vector<Node> nodes = packed.nodes;
  nodes.insert(nodes.end(), top.nodes.begin(), top.nodes.end());
  std::vector<WalkInstance> instances;
  for (std::size_t k = 0; k < top.order.size(); ++k) {
    instances.push_back({top.to_object[k], packed.roots[placed[top.order[k]].mesh]});
  }

  int hits = 0;
  for (int r = 0; r < 600; ++r) {
    const Placed& aim = placed[random.below(40)];
    const auto [o, d] = random.ray(35, Vec3{aim.to_world[3], aim.to_world[7], aim.to_world[11]});
    const float t_max = random.below(3) ? FAR : random.uniform(0, 40);
    Hit brute;
    brute.t = t_max;
    for (std::uint32_t k = 0; k < instances.size(); ++k) {
      const std::uint32_t mesh = placed[top.order[k]].mesh;
      const Affine& m = instances[k].to_object;
      brute_force(packed.tris, tri_base[mesh],
                  static_cast<std::uint32_t>(soups[mesh].indices.size() / 3), apply(m, o, 1),
                  apply(m, d, 0), k, brute);
    }
    hits += brute.found;
    expect_same(trace_ray(nodes, packed.tris, instances, top.root, o, d, t_max, false), brute);
    const Hit any = trace_ray(nodes, packed.tris, instances, top.root, o, d, t_max, true);
    ASSERT_EQ(any.found, brute.found);
    if (any.found) {
      const Affine& m = instances[any.instance].to_object;
      EXPECT_EQ(tri_hit(packed.tris[any.primitive], apply(m, o, 1), apply(m, d, 0), t_max).t,
                any.t);
    }
  }
  EXPECT_GT(hits, 120);
}

}  // namespace
}  // namespace quorrin::bvh
