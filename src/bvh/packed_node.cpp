#include "bvh/packed_node.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorrin::bvh {
namespace {

constexpr int STEPS = 255;  // the most steps a corner lies from the origin
// Steps are kept away from f32's subnormals, which a CPU driver may flush to zero.
const double SMALLEST_STEP = std::ldexp(1.0, -100);

float decode(float origin, float step, unsigned q) {
  // Exact product (q has 8 bits and step at most 16), so one rounding: the add.
  const float product = static_cast<float>(q) * step;
  return origin + product;
}

// The smallest value with at most 16 significant bits at or above x > 0.
double round_up_16_bits(double x) {
  const double unit = std::ldexp(1.0, std::ilogb(x) - 15);
  return std::ceil(x / unit) * unit;
}

// The step for an axis from lo to hi: reaching hi within STEPS steps when decoded in f32.
float axis_step(float lo, float hi) {
  if (!(hi > lo)) return 0.0f;
  // An infinite box (a top-level box rounded out of range) takes the largest step.
  const double widest = std::numeric_limits<float>::max() / 2;
  double step = round_up_16_bits(std::clamp(
      (static_cast<double>(hi) - static_cast<double>(lo)) / STEPS, SMALLEST_STEP, widest));
  while (decode(lo, static_cast<float>(step), STEPS) < hi) {
    step = round_up_16_bits(std::nextafter(step, 2 * step));
  }
  return static_cast<float>(step);
}

// q from a guess, within 0 to STEPS (0 for a NaN, from an infinite corner).
unsigned clamped(double guess) {
  if (std::isnan(guess)) return 0;
  return static_cast<unsigned>(std::clamp(guess, 0.0, static_cast<double>(STEPS)));
}

// The largest q whose corner lies at or below x (0 at worst, the origin).
unsigned low_steps(float origin, float step, float x) {
  if (step == 0.0f) return 0;
  unsigned q = clamped(std::floor((static_cast<double>(x) - origin) / step));
  while (q > 0 && decode(origin, step, q) > x) --q;
  return q;
}

// The smallest q whose corner lies at or above x (STEPS at worst, which reaches the box's top).
unsigned high_steps(float origin, float step, float x) {
  if (step == 0.0f) return 0;
  unsigned q = clamped(std::ceil((static_cast<double>(x) - origin) / step));
  while (q < STEPS && decode(origin, step, q) < x) ++q;
  return q;
}

}  // namespace

PackedNode pack_node(const Node& node) {
  PackedNode packed;
  packed.a = node.a;
  packed.b = node.b;
  for (int k = 0; k < 3; ++k) {
    const float lo = std::min(node.a_min[k], node.b_min[k]);
    const float hi = std::max(node.a_max[k], node.b_max[k]);
    packed.origin[k] = lo;
    packed.step[k] = axis_step(lo, hi);
    const unsigned q[4] = {low_steps(lo, packed.step[k], node.a_min[k]),
                           high_steps(lo, packed.step[k], node.a_max[k]),
                           low_steps(lo, packed.step[k], node.b_min[k]),
                           high_steps(lo, packed.step[k], node.b_max[k])};
    for (int c = 0; c < 4; ++c) packed.corners[c] |= q[c] << (8 * k);
  }
  return packed;
}

std::array<float, 3> corner(const PackedNode& node, Corner which) {
  const std::uint32_t bits = node.corners[static_cast<unsigned>(which)];
  std::array<float, 3> at;
  for (int k = 0; k < 3; ++k)
    at[k] = decode(node.origin[k], node.step[k], (bits >> (8 * k)) & 255u);
  return at;
}

}  // namespace quorrin::bvh
