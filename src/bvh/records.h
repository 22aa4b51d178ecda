#pragma once
// The records that the kernel's BVH walk reads from its `nodes` and `tris` buffers, byte for
// byte: little-endian, laid out as WGSL's storage rules place them. `Tri` is shared with the
// kernel (shaders/shared.table); `Node` is the host's view of the kernel's node, whose walk
// reads the same 64 bytes as three vectors of boxes and one of entries (shaders/bvh.wgsl).
#include <array>
#include <cstddef>
#include <cstdint>

#include "shaders/shared.h"

namespace quorrin::bvh {

// One inner node: two children, each a box and an entry. The boxes come first, twelve floats
// that the kernel reads as three vectors (their low bits also carry the entries once packed,
// bvh/carry.h); the entries follow as plain words for the host's own walk.
struct Node {
  std::array<float, 3> a_min{};
  std::array<float, 3> a_max{};
  std::array<float, 3> b_min{};
  std::array<float, 3> b_max{};
  std::uint32_t a = 0;
  std::uint32_t b = 0;
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
};
static_assert(sizeof(Node) == 64);
static_assert(offsetof(Node, a_min) == 0 && offsetof(Node, a_max) == 12);
static_assert(offsetof(Node, b_min) == 24 && offsetof(Node, b_max) == 36);
static_assert(offsetof(Node, a) == 48 && offsetof(Node, b) == 52);
static_assert(offsetof(Node, pad0) == 56 && offsetof(Node, pad1) == 60);

}  // namespace quorrin::bvh
