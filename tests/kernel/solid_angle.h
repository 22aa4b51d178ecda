#pragma once
// Solid angles of flat shapes seen from a point, for checking light sampling densities: over
// the samples of a light, the mean of 1/pdf restricted to a region is the region's solid angle.
#include <array>
#include <cmath>

namespace quorrin::test {

using Vec3 = std::array<float, 3>;

inline double dot(const Vec3& a, const Vec3& b) {
  return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2];
}

inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Van Oosterom and Strackee: tan(Ω / 2) = |a · (b × c)| / (|a||b||c| + (a·b)|c| + (a·c)|b|
// + (b·c)|a|), with a, b, c the corners seen from o.
inline double triangle_solid_angle(const Vec3& o, const Vec3& pa, const Vec3& pb, const Vec3& pc) {
  Vec3 a{pa[0] - o[0], pa[1] - o[1], pa[2] - o[2]};
  Vec3 b{pb[0] - o[0], pb[1] - o[1], pb[2] - o[2]};
  Vec3 c{pc[0] - o[0], pc[1] - o[1], pc[2] - o[2]};
  double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b)), lc = std::sqrt(dot(c, c));
  double num = std::abs(dot(a, cross(b, c)));
  double den = la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la;
  return 2 * std::atan2(num, den);
}

// A flat convex quad, corners in order around it.
inline double quad_solid_angle(const Vec3& o, const Vec3& a, const Vec3& b, const Vec3& c,
                               const Vec3& d) {
  return triangle_solid_angle(o, a, b, c) + triangle_solid_angle(o, a, c, d);
}

}  // namespace quorrin::test
