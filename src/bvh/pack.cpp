#include "bvh/pack.h"

#include <cmath>
#include <cstddef>

#include "base/check.h"
#include "bvh/box.h"
#include "bvh/carry.h"

namespace quorrin::bvh {
namespace {

// Appends a tree's nodes with every child entry rebased and carried by the boxes.
void append_nodes(const std::vector<Node>& nodes, std::uint32_t node_base, std::uint32_t item_base,
                  std::vector<Node>& out) {
  for (Node node : nodes) {
    node.a = rebase(node.a, node_base, item_base);
    node.b = rebase(node.b, node_base, item_base);
    carry_entries(node);
    out.push_back(node);
  }
}

// The world box of a mesh box under an affine transform: per row, the sum of the smaller and
// of the larger products, which is the box of the eight transformed corners.
std::array<float, 6> world_box(const std::array<float, 6>& box, const Affine& m) {
  Box world;
  for (int r = 0; r < 3; ++r) {
    double lo = m[4 * r + 3], hi = m[4 * r + 3];
    for (int c = 0; c < 3; ++c) {
      const double a = static_cast<double>(m[4 * r + c]) * box[c];
      const double b = static_cast<double>(m[4 * r + c]) * box[c + 3];
      lo += std::min(a, b);
      hi += std::max(a, b);
    }
    world.lo[r] = lo;
    world.hi[r] = hi;
  }
  return world.rounded();
}

}  // namespace

PackedMeshes pack_meshes(std::span<const MeshInput> meshes) {
  PackedMeshes packed;
  std::size_t node_total = 0, tri_total = 0;
  for (const MeshInput& mesh : meshes) {
    node_total += mesh.bvh.nodes.size();
    tri_total += mesh.indices.size() / 3;
  }
  packed.nodes.reserve(node_total);
  packed.tris.reserve(tri_total);
  packed.roots.reserve(meshes.size());
  packed.bounds.reserve(meshes.size());

  for (const MeshInput& mesh : meshes) {
    const auto node_base = static_cast<std::uint32_t>(packed.nodes.size());
    const auto tri_base = static_cast<std::uint32_t>(packed.tris.size());
    append_nodes(mesh.bvh.nodes, node_base, tri_base, packed.nodes);
    packed.roots.push_back(rebase(mesh.bvh.root, node_base, tri_base));
    pack_triangles(mesh.positions, mesh.indices, mesh.bvh.order, mesh.first_vertex, packed.tris);
    packed.bounds.push_back(mesh.bvh.root_box);
  }
  return packed;
}

void pack_triangles(std::span<const float> positions, std::span<const std::uint32_t> indices,
                    std::span<const std::uint32_t> order, std::uint32_t first_vertex,
                    std::vector<Tri>& tris) {
  for (const std::uint32_t t : order) {
    const std::size_t c[3] = {indices[3 * std::size_t{t}], indices[3 * std::size_t{t} + 1],
                              indices[3 * std::size_t{t} + 2]};
    Tri tri;
    for (int k = 0; k < 3; ++k) {
      const float p0 = positions[3 * c[0] + k];
      tri.v0[k] = p0;
      tri.e1[k] = positions[3 * c[1] + k] - p0;
      tri.e2[k] = positions[3 * c[2] + k] - p0;
    }
    tri.i0 = static_cast<std::uint32_t>(c[0]) + first_vertex;
    tri.i1 = static_cast<std::uint32_t>(c[1]) + first_vertex;
    tri.i2 = static_cast<std::uint32_t>(c[2]) + first_vertex;
    tris.push_back(tri);
  }
}

PackedTop pack_top(const PackedMeshes& packed, std::span<const Placed> placed,
                   std::uint32_t node_base) {
  // Keep the instances that can be traced, with their world boxes
  std::vector<std::uint32_t> kept;
  std::vector<std::array<double, 12>> inverses;
  std::vector<float> boxes;
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& entry = placed[i];
    QUORRIN_CHECK(entry.mesh < packed.roots.size());
    if (packed.roots[entry.mesh] == NO_NODE) continue;
    const std::optional<std::array<double, 12>> inverse = invert_affine(entry.to_world);
    if (!inverse) continue;
    kept.push_back(static_cast<std::uint32_t>(i));
    inverses.push_back(*inverse);
    const std::array<float, 6> box = world_box(packed.bounds[entry.mesh], entry.to_world);
    boxes.insert(boxes.end(), box.begin(), box.end());
  }

  const Bvh tree = build(boxes, TOP_MAX_LEAF, TOP_STACK);
  PackedTop top;
  top.nodes.reserve(tree.nodes.size());
  // Leaf entries already count positions of the instance array, built in leaf order.
  append_nodes(tree.nodes, node_base, 0, top.nodes);
  top.root = rebase(tree.root, node_base, 0);
  top.order.reserve(tree.order.size());
  top.to_object.reserve(tree.order.size());
  for (const std::uint32_t p : tree.order) {
    top.order.push_back(kept[p]);
    Affine to_object;
    for (int i = 0; i < 12; ++i) to_object[i] = static_cast<float>(inverses[p][i]);
    top.to_object.push_back(to_object);
  }
  return top;
}

std::optional<std::array<double, 12>> invert_affine(const Affine& transform) {
  std::array<double, 12> m;
  for (int i = 0; i < 12; ++i) m[i] = transform[i];
  auto at = [&](int r, int c) { return m[4 * r + c]; };
  const double c00 = at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1);
  const double c01 = at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2);
  const double c02 = at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0);
  const double det = at(0, 0) * c00 + at(0, 1) * c01 + at(0, 2) * c02;
  if (!std::isfinite(det) || std::abs(det) <= 1e-30) return std::nullopt;

  // Row r of the adjugate holds the cofactors of column r
  const double r[3][3] = {
      {c00, at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2), at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1)},
      {c01, at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0), at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2)},
      {c02, at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1), at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0)},
  };
  std::array<double, 12> inverse;
  for (int row = 0; row < 3; ++row) {
    double t = 0;
    for (int c = 0; c < 3; ++c) {
      inverse[4 * row + c] = r[row][c] / det;
      t -= inverse[4 * row + c] * at(c, 3);
    }
    inverse[4 * row + 3] = t;
  }
  return inverse;
}

}  // namespace quorrin::bvh
