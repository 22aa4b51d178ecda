#pragma once
// Packing of every tree into the kernel's two arrays: all meshes' nodes and then the top
// tree's in `nodes`, all meshes' triangles in leaf order in `tris`.
//
// Entries carry 28-bit indices and the offsets are added without checks: a scene may have at
// most 2^28 nodes, triangles and instances in all, which the renderer checks before packing.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bvh/build.h"
#include "bvh/records.h"

namespace quorrin::bvh {

// Rows (m_r0, m_r1, m_r2, t_r) for r = 0, 1, 2.
using Affine = std::array<float, 12>;

struct MeshInput {
  std::span<const float> positions;        // three per vertex
  std::span<const std::uint32_t> indices;  // three per triangle
  const Bvh& bvh;                          // built over triangle_boxes of the above
  std::uint32_t first_vertex = 0;          // where the mesh starts in the shared vertices
};

struct PackedMeshes {
  std::vector<Node> nodes;                   // mesh after mesh, entries rebased
  std::vector<Tri> tris;                     // mesh after mesh, each in its leaf order
  std::vector<std::uint32_t> roots;          // per mesh, rebased; NO_NODE for an empty tree
  std::vector<std::array<float, 6>> bounds;  // per mesh, its root box
};

// One drawable instance for the top tree.
struct Placed {
  std::uint32_t mesh = 0;  // index into the PackedMeshes lists
  Affine to_world{};
};

struct PackedTop {
  std::vector<Node> nodes;           // inner entries rebased past the mesh nodes
  std::vector<std::uint32_t> order;  // per instance-array position, its placed entry
  std::vector<Affine> to_object;     // per instance-array position
  std::uint32_t root = NO_NODE;
};

PackedMeshes pack_meshes(std::span<const MeshInput> meshes);

// Appends a mesh's triangles in its tree's leaf order, with absolute vertex indices.
void pack_triangles(std::span<const float> positions, std::span<const std::uint32_t> indices,
                    std::span<const std::uint32_t> order, std::uint32_t first_vertex,
                    std::vector<Tri>& tris);

// Builds the tree over the placed instances' world boxes. node_base is the number of mesh
// nodes that precede the top nodes in the kernel's `nodes` array. Instances of meshes without
// a tree and instances whose transform has no inverse are left out.
PackedTop pack_top(const PackedMeshes& packed, std::span<const Placed> placed,
                   std::uint32_t node_base);

// The inverse of an affine transform, in f64, or nothing when it is singular or not finite.
std::optional<std::array<double, 12>> invert_affine(const Affine& m);

}  // namespace quorrin::bvh
