#pragma once
// The builder of the trees that the kernel's BVH walk traverses: one per mesh over its
// triangles, one over the placed instances. Binned SAH with 16 bins, median splits where
// binning cannot split, and a depth budget that keeps every tree within the kernel's stacks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bvh/entry.h"
#include "bvh/records.h"

namespace quorrin::bvh {

inline constexpr unsigned MESH_MAX_LEAF = 4;
inline constexpr unsigned TOP_MAX_LEAF = 2;

struct Bvh {
  std::vector<Node> nodes;           // node 0 first; entries local to this tree
  std::vector<std::uint32_t> order;  // primitive numbers in leaf order
  std::array<float, 6> root_box{};   // min x, y, z, max x, y, z; zeros when empty
  std::uint32_t root = NO_NODE;
};

// Builds a tree over boxes, six floats per primitive (min x, y, z, max x, y, z). The SAH makes
// leaves of at most max_leaf primitives (1 to 15); no leaf lies deeper than stack_limit − 1
// as long as there are at most 15 · 2^(stack_limit − 1) primitives. Large trees are built on
// up to `threads` threads (0: one per core); the tree is the same whatever their number.
Bvh build(std::span<const float> boxes, unsigned max_leaf, unsigned stack_limit,
          unsigned threads = 0);

// The depth from which every split halves its range: stack_limit − 1 − ceil(log2(n / 15)),
// so that the halvings below it reach leaves of at most 15 within the stack limit.
int sah_depth_budget(std::size_t n, unsigned stack_limit);

// The boxes of a mesh's whole triangles, for `build`.
std::vector<float> triangle_boxes(std::span<const float> positions,
                                  std::span<const std::uint32_t> indices);

}  // namespace quorrin::bvh
