#pragma once
// The kernel reads a node's two entries from the low bits of its twelve box floats, so that a
// node costs it three vector loads instead of four: a CPU driver turns each load at a
// per-invocation address into a loop over the SIMD lanes.
//
// Entry a rides in a_min x, y, z and a_max x, y, z, six bits each from its lowest; entry b in
// b_min and b_max alike. Each bound moves outward (a minimum down, a maximum up) to the nearest
// float whose low bits are the wanted ones: fewer than 64 floats away, or just across zero
// for a bound that close to it. So the boxes still contain their subtrees. The node's `a` and
// `b` fields keep the entries as they are.
#include <cstdint>

#include "bvh/records.h"
#include "shaders/shared.h"

namespace quorrin::bvh {

// CARRY_BITS and CARRY_MASK, the low bits of each bound that carry, are shared with the
// kernel (shaders/shared.table).
static_assert(CARRY_MASK == (1u << CARRY_BITS) - 1);
// Bounds beyond this are clamped first, so that moving one never reaches infinity.
inline constexpr float CARRY_LIMIT = 1e38f;

// Rewrites the node's box floats so that their low bits carry its entries.
void carry_entries(Node& node);

}  // namespace quorrin::bvh
