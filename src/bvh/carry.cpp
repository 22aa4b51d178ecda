#include "bvh/carry.h"

#include <algorithm>
#include <array>
#include <bit>

namespace quorrin::bvh {
namespace {

constexpr std::uint32_t SIGN = 0x80000000u;

// The float nearest to `bound` on its outer side (at or below when `up` is false, at or above
// when true) whose low bits are `bits`.
float carry(float bound, std::uint32_t bits, bool up) {
  const std::uint32_t word =
      std::bit_cast<std::uint32_t>(std::clamp(bound, -CARRY_LIMIT, CARRY_LIMIT));
  std::uint32_t sign = word & SIGN;
  const std::uint32_t magnitude = word & ~SIGN;
  std::uint32_t moved = (magnitude & ~CARRY_MASK) | bits;
  // Moving up grows a positive magnitude and shrinks a negative one.
  if (up == (sign == 0)) {
    if (moved < magnitude) moved += CARRY_MASK + 1;
  } else if (moved > magnitude) {
    if (magnitude > CARRY_MASK) {
      moved -= CARRY_MASK + 1;
    } else {
      sign ^= SIGN;  // across zero: the tiny value of the other sign is on the outer side
      moved = bits;
    }
  }
  return std::bit_cast<float>(sign | moved);
}

// Six bounds (the minimum's x, y, z, then the maximum's) carry one entry, lowest bits first.
void carry_child(std::array<float, 3>& lo, std::array<float, 3>& hi, std::uint32_t entry) {
  for (unsigned k = 0; k < 6; ++k) {
    const std::uint32_t bits = (entry >> (CARRY_BITS * k)) & CARRY_MASK;
    float& bound = k < 3 ? lo[k] : hi[k - 3];
    bound = carry(bound, bits, k >= 3);
  }
}

}  // namespace

void carry_entries(Node& node) {
  carry_child(node.a_min, node.a_max, node.a);
  carry_child(node.b_min, node.b_max, node.b);
}

}  // namespace quorrin::bvh
