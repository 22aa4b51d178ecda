#pragma once
// The records that the kernel's BVH walk reads from its `nodes` (PackedNode) and `tris` buffers,
// byte for byte: little-endian, laid out as WGSL's storage rules place them; and the
// builder's node, which packing turns into a PackedNode.
#include <array>
#include <cstddef>
#include <cstdint>

namespace quorrin::bvh {

// One inner node as the builder makes it: two children, each a box and an entry.
struct Node {
  std::array<float, 3> a_min{};
  std::uint32_t a = 0;
  std::array<float, 3> a_max{};
  std::uint32_t b = 0;
  std::array<float, 3> b_min{};
  std::uint32_t pad0 = 0;
  std::array<float, 3> b_max{};
  std::uint32_t pad1 = 0;
};

// One inner node as the walk reads it: 48 bytes, so three vector loads where the builder's
// node takes four (a load whose address differs between lanes is a loop over the lanes on a
// CPU driver). The children's corners are whole steps from the node's own box: a corner is
// origin + q · step per axis, q from 0 to 255 in one byte of `corners`, rounded outward so a
// child's box never shrinks. Every step has at most 16 significant bits, so q · step is exact
// and the corner is the same with or without a fused multiply-add.
struct PackedNode {
  std::array<float, 3> origin{};  // the low corner of both children's box
  std::uint32_t a = 0;
  std::array<float, 3> step{};
  std::uint32_t b = 0;
  // a's low corner, a's high, b's low, b's high: x | y << 8 | z << 16 each
  std::array<std::uint32_t, 4> corners{};
};
static_assert(sizeof(PackedNode) == 48);
static_assert(offsetof(PackedNode, origin) == 0 && offsetof(PackedNode, a) == 12);
static_assert(offsetof(PackedNode, step) == 16 && offsetof(PackedNode, b) == 28);
static_assert(offsetof(PackedNode, corners) == 32);

// One triangle in its mesh's space: the first corner and two edges, which is what the
// intersection test uses, and the corners' absolute indices into `vertices`.
struct Tri {
  std::array<float, 3> v0{};
  std::uint32_t i0 = 0;
  std::array<float, 3> e1{};
  std::uint32_t i1 = 0;
  std::array<float, 3> e2{};
  std::uint32_t i2 = 0;
};
static_assert(sizeof(Tri) == 48);
static_assert(offsetof(Tri, v0) == 0 && offsetof(Tri, i0) == 12);
static_assert(offsetof(Tri, e1) == 16 && offsetof(Tri, i1) == 28);
static_assert(offsetof(Tri, e2) == 32 && offsetof(Tri, i2) == 44);

}  // namespace quorrin::bvh
