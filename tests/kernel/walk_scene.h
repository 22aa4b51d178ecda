#pragma once
// Random two-level scenes for the walk tests: a few meshes of scattered triangles, placed
// many times with rotations, uneven scales and translations, built and packed as the renderer
// does, with the kernel's `Instance` records in the top tree's leaf order.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "bvh/build.h"
#include "bvh/pack.h"
#include "bvh/traverse.h"
#include "upload/records.h"

namespace quorrin::test {

struct WalkScene {
  std::vector<bvh::Node> nodes;  // mesh nodes, then the top nodes
  std::vector<bvh::Tri> tris;
  std::vector<bvh::WalkInstance> walk_instances;
  std::vector<upload::GpuInstance> instances;
  std::uint32_t top_root = bvh::NO_NODE;
};

// A rotation about a random axis, scaled unevenly along the mesh's axes, then moved.
inline bvh::Affine random_placement(std::mt19937& rng) {
  std::uniform_real_distribution<float> angle(0.0f, 6.2831853f), scale(0.4f, 2.0f),
      move(-6.0f, 6.0f);
  std::normal_distribution<float> n;
  std::array<float, 3> k{n(rng), n(rng), n(rng)};
  float len = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]) + 1e-6f;
  for (auto& c : k) c /= len;
  float a = angle(rng), c = std::cos(a), s = std::sin(a), t = 1 - c;
  float r[3][3] = {{t * k[0] * k[0] + c, t * k[0] * k[1] - s * k[2], t * k[0] * k[2] + s * k[1]},
                   {t * k[0] * k[1] + s * k[2], t * k[1] * k[1] + c, t * k[1] * k[2] - s * k[0]},
                   {t * k[0] * k[2] - s * k[1], t * k[1] * k[2] + s * k[0], t * k[2] * k[2] + c}};
  float sc[3] = {scale(rng), scale(rng), scale(rng)};
  bvh::Affine m{};
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) m[row * 4 + col] = r[row][col] * sc[col];
    m[row * 4 + 3] = move(rng);
  }
  return m;
}

inline WalkScene random_walk_scene(std::mt19937& rng, int placed_count) {
  // Meshes of 1, 9 (a single leaf of a root), 60 and 400 small triangles.
  const int tri_counts[] = {1, 9, 60, 400};
  std::vector<std::vector<float>> positions;
  std::vector<std::vector<std::uint32_t>> indices;
  std::uniform_real_distribution<float> centre(-1.0f, 1.0f), corner(-0.35f, 0.35f);
  for (int count : tri_counts) {
    auto& p = positions.emplace_back();
    auto& idx = indices.emplace_back();
    for (int t = 0; t < count; ++t) {
      float c[3] = {centre(rng), centre(rng), centre(rng)};
      for (int k = 0; k < 3; ++k) {
        for (int a = 0; a < 3; ++a) p.push_back(c[a] + corner(rng));
        idx.push_back(static_cast<std::uint32_t>(3 * t + k));
      }
    }
  }
  std::vector<bvh::Bvh> trees;
  for (std::size_t m = 0; m < positions.size(); ++m)
    trees.push_back(bvh::build(bvh::triangle_boxes(positions[m], indices[m]), bvh::MESH_MAX_LEAF,
                               bvh::MESH_STACK));
  std::vector<bvh::MeshInput> inputs;
  std::uint32_t first_vertex = 0;
  for (std::size_t m = 0; m < positions.size(); ++m) {
    inputs.push_back({positions[m], indices[m], trees[m], first_vertex});
    first_vertex += static_cast<std::uint32_t>(positions[m].size() / 3);
  }
  auto packed = bvh::pack_meshes(inputs);

  std::vector<bvh::Placed> placed;
  std::uniform_int_distribution<std::uint32_t> mesh(0, 3);
  for (int i = 0; i < placed_count; ++i) placed.push_back({mesh(rng), random_placement(rng)});
  auto top = bvh::pack_top(packed, placed, static_cast<std::uint32_t>(packed.nodes.size()));

  WalkScene scene;
  scene.nodes = packed.nodes;
  scene.nodes.insert(scene.nodes.end(), top.nodes.begin(), top.nodes.end());
  scene.tris = packed.tris;
  scene.top_root = top.root;
  for (std::size_t k = 0; k < top.order.size(); ++k) {
    bvh::WalkInstance w{top.to_object[k], packed.roots[placed[top.order[k]].mesh]};
    scene.walk_instances.push_back(w);
    upload::GpuInstance record;
    std::memcpy(&record.to_object, w.to_object.data(), sizeof record.to_object);
    record.root = w.root;
    scene.instances.push_back(record);
  }
  return scene;
}

}  // namespace quorrin::test
