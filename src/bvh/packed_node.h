#pragma once
// The builder's nodes in the walk's compact form, and the corners the walk reads back.
#include <array>
#include <cstdint>

#include "bvh/records.h"

namespace quorrin::bvh {

// The corners of a PackedNode, in the order of its `corners`.
enum class Corner : unsigned { ALow = 0, AHigh = 1, BLow = 2, BHigh = 3 };

// Both children's boxes as steps from their common box, each corner rounded outward: the
// decoded boxes contain the node's, by at most one step more on each side. Entries are kept.
PackedNode pack_node(const Node& node);

// origin + q · step per axis, in f32, as the kernel computes it.
std::array<float, 3> corner(const PackedNode& node, Corner which);

}  // namespace quorrin::bvh
