#pragma once
// The child entry that links the trees: count << 28 | index. Count 0 names an inner node,
// counts 1 to 15 a leaf of that many consecutive items (triangles or instances). NO_NODE,
// LEAF_SHIFT, INDEX_MASK and the trees' depth limits (TOP_STACK, MESH_STACK: the kernel's
// traversal stacks) are shared with the kernel (shaders/shared.table).
#include <cstdint>

#include "shaders/shared.h"

namespace quorrin::bvh {

inline constexpr std::uint32_t MAX_LEAF_COUNT = 15;  // what four count bits hold

constexpr std::uint32_t leaf_entry(std::uint32_t count, std::uint32_t first) {
  return count << LEAF_SHIFT | first;
}
constexpr std::uint32_t entry_count(std::uint32_t entry) { return entry >> LEAF_SHIFT; }
constexpr std::uint32_t entry_index(std::uint32_t entry) { return entry & INDEX_MASK; }
constexpr bool is_inner(std::uint32_t entry) { return entry_count(entry) == 0; }

// Moves an entry into a shared array: inner entries by the nodes before this tree, leaf entries
// by the items before it (the count bits stay as they are). NO_NODE stays NO_NODE.
constexpr std::uint32_t rebase(std::uint32_t entry, std::uint32_t node_base,
                               std::uint32_t item_base) {
  if (entry == NO_NODE) return NO_NODE;
  return is_inner(entry) ? entry + node_base : entry + item_base;
}

}  // namespace quorrin::bvh
