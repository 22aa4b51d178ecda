#pragma once
// The child entry that links the trees: count << 28 | index. Count 0 names an inner node,
// counts 1 to 15 a leaf of that many consecutive items (triangles or instances).
#include <cstdint>

namespace quorrin::bvh {

inline constexpr std::uint32_t NO_NODE = 0xFFFFFFFFu;  // an empty tree
inline constexpr std::uint32_t LEAF_SHIFT = 28;
inline constexpr std::uint32_t INDEX_MASK = 0x0FFFFFFFu;
inline constexpr std::uint32_t MAX_LEAF_COUNT = 15;  // what four count bits hold

// The trees' depth limits: the kernel's traversal stacks for a mesh tree and for the top tree.
inline constexpr unsigned MESH_STACK = 64;
inline constexpr unsigned TOP_STACK = 32;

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
