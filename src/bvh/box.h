#pragma once
// Bounds accumulated in f64 and rounded outwards once when they are stored as f32, so that
// every stored box contains the exact bounds of what it holds.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace quorrin::bvh {

// The nearest f32 at or below x.
inline float round_down(double x) {
  const float f = static_cast<float>(x);
  return static_cast<double>(f) > x ? std::nextafter(f, -std::numeric_limits<float>::infinity())
                                    : f;
}

// The nearest f32 at or above x.
inline float round_up(double x) {
  const float f = static_cast<float>(x);
  return static_cast<double>(f) < x ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

struct Box {
  static constexpr double INF = std::numeric_limits<double>::infinity();
  std::array<double, 3> lo{INF, INF, INF};
  std::array<double, 3> hi{-INF, -INF, -INF};

  void grow(const float* box_lo, const float* box_hi) {
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], static_cast<double>(box_lo[k]));
      hi[k] = std::max(hi[k], static_cast<double>(box_hi[k]));
    }
  }
  double extent(int k) const { return hi[k] - lo[k]; }
  double area() const {
    const double dx = extent(0), dy = extent(1), dz = extent(2);
    return 2 * (dx * dy + dy * dz + dz * dx);
  }
  std::array<float, 6> rounded() const {
    return {round_down(lo[0]), round_down(lo[1]), round_down(lo[2]),
            round_up(hi[0]),   round_up(hi[1]),   round_up(hi[2])};
  }
};

}  // namespace quorrin::bvh
