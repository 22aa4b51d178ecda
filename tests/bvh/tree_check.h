#pragma once
// What every built tree must satisfy, checked by walking it from the root.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bvh/build.h"

namespace quorrin::bvh::testing {

struct TreeShape {
  unsigned max_depth = 0;                  // of the deepest leaf, the root at 0
  std::vector<std::uint32_t> leaf_counts;  // in pre-order, a before b
};

namespace detail {

inline bool inside(const std::array<float, 6>& inner, const std::array<float, 6>& outer) {
  for (int k = 0; k < 3; ++k) {
    if (inner[k] < outer[k] || inner[k + 3] > outer[k + 3]) return false;
  }
  return true;
}

inline std::array<float, 6> box_of(std::span<const float> boxes, std::uint32_t p) {
  std::array<float, 6> box;
  for (int i = 0; i < 6; ++i) box[i] = boxes[6 * p + i];
  return box;
}

struct Walk {
  const Bvh& bvh;
  std::span<const float> boxes;
  TreeShape shape;
  std::uint32_t next_node = 0;
  std::uint32_t next_position = 0;

  // Returns the first fault found below this entry, or an empty text.
  std::string visit(std::uint32_t entry, const std::array<float, 6>& box, unsigned depth) {
    if (!is_inner(entry)) {
      const std::uint32_t count = entry_count(entry), first = entry_index(entry);
      if (first != next_position) return "leaves are not consecutive in pre-order";
      next_position += count;
      if (next_position > bvh.order.size()) return "leaf past the order list";
      for (std::uint32_t i = first; i < first + count; ++i) {
        if (!inside(box_of(boxes, bvh.order[i]), box)) return "primitive outside its leaf box";
      }
      shape.leaf_counts.push_back(count);
      shape.max_depth = std::max(shape.max_depth, depth);
      return {};
    }
    if (entry_index(entry) != next_node++) return "nodes are not numbered in pre-order";
    if (entry_index(entry) >= bvh.nodes.size()) return "node past the node list";
    const Node& node = bvh.nodes[entry_index(entry)];
    if (node.pad0 != 0 || node.pad1 != 0) return "padding is not zero";
    const std::array<float, 6> a{node.a_min[0], node.a_min[1], node.a_min[2],
                                 node.a_max[0], node.a_max[1], node.a_max[2]};
    const std::array<float, 6> b{node.b_min[0], node.b_min[1], node.b_min[2],
                                 node.b_max[0], node.b_max[1], node.b_max[2]};
    if (!inside(a, box) || !inside(b, box)) return "child box outside its parent";
    std::string fault = visit(node.a, a, depth + 1);
    return fault.empty() ? visit(node.b, b, depth + 1) : fault;
  }
};

}  // namespace detail

// Checks the tree against its input boxes: the order is a permutation, leaves hold 1 to 15
// consecutive positions, nodes are numbered in pre-order, and every box lies within its
// parent's and contains its primitives.
inline TreeShape check_tree(const Bvh& bvh, std::span<const float> boxes) {
  const std::size_t n = boxes.size() / 6;
  std::vector<bool> seen(n);
  EXPECT_EQ(bvh.order.size(), n);
  for (const std::uint32_t p : bvh.order) {
    if (p >= n || seen[p]) {
      ADD_FAILURE() << "order is not a permutation";
      return {};
    }
    seen[p] = true;
  }
  if (n == 0) {
    EXPECT_EQ(bvh.root, NO_NODE);
    EXPECT_TRUE(bvh.nodes.empty());
    return {};
  }
  detail::Walk walk{bvh, boxes, {}};
  const std::string fault = walk.visit(bvh.root, bvh.root_box, 0);
  EXPECT_EQ(fault, "");
  EXPECT_EQ(walk.next_position, n) << "leaves do not cover every primitive";
  EXPECT_EQ(walk.next_node, bvh.nodes.size()) << "unused nodes";
  return walk.shape;
}

}  // namespace quorrin::bvh::testing
