#include "bvh/traverse.h"

#include <algorithm>
#include <cmath>

namespace quorrin::bvh {
namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 mul(const Vec3& a, const Vec3& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2]}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// One ray's walk: a single stack serves the top tree (its lower slots) and the mesh tree
// entered from a top-level leaf (the slots above).
class Walker {
 public:
  Walker(std::span<const Node> nodes, std::span<const Tri> tris, bool any_hit)
      : nodes_(nodes), tris_(tris), any_hit_(any_hit) {}

  bool walk_mesh(std::uint32_t root, const Vec3& o, const Vec3& d, std::uint32_t instance,
                 unsigned base, Hit& hit);
  void walk(std::span<const WalkInstance> instances, std::uint32_t root, const Vec3& o,
            const Vec3& d, Hit& hit);

 private:
  // Visits the nearer entered child next and pushes the farther one when it is entered too
  // and the stack has room. False when neither box is entered.
  bool descend(std::uint32_t& entry, const Vec3& o, const Vec3& inv, float t_far, unsigned& depth,
               unsigned limit);

  std::span<const Node> nodes_;
  std::span<const Tri> tris_;
  bool any_hit_;
  std::array<std::uint32_t, STACK> stack_{};
};

bool Walker::descend(std::uint32_t& entry, const Vec3& o, const Vec3& inv, float t_far,
                     unsigned& depth, unsigned limit) {
  const Node& node = nodes_[entry_index(entry)];
  const float ta = box_distance(node.a_min, node.a_max, o, inv, t_far);
  const float tb = box_distance(node.b_min, node.b_max, o, inv, t_far);
  if (ta >= FAR && tb >= FAR) return false;
  const bool a_first = ta <= tb;
  const float far_t = a_first ? tb : ta;
  if (far_t < FAR && depth < limit) stack_[depth++] = a_first ? node.b : node.a;
  entry = a_first ? node.a : node.b;
  return true;
}

bool Walker::walk_mesh(std::uint32_t root, const Vec3& o, const Vec3& d, std::uint32_t instance,
                       unsigned base, Hit& hit) {
  const Vec3 inv = inverse_dir(d);
  unsigned depth = base;
  std::uint32_t entry = root;
  bool found = false;
  while (true) {
    if (!is_inner(entry)) {
      const std::uint32_t first = entry_index(entry);
      for (std::uint32_t i = first; i < first + entry_count(entry); ++i) {
        const TriHit h = tri_hit(tris_[i], o, d, hit.t);
        if (h.t < hit.t) {
          hit = Hit{true, h.t, instance, i, h.u, h.v};
          found = true;
          if (any_hit_) return true;
        }
      }
    } else if (descend(entry, o, inv, hit.t, depth, base + MESH_STACK)) {
      continue;
    }
    if (depth == base) return found;
    entry = stack_[--depth];
  }
}

void Walker::walk(std::span<const WalkInstance> instances, std::uint32_t root, const Vec3& o,
                  const Vec3& d, Hit& hit) {
  if (root == NO_NODE) return;
  const Vec3 inv = inverse_dir(d);
  unsigned depth = 0;
  std::uint32_t entry = root;
  while (true) {
    if (!is_inner(entry)) {
      const std::uint32_t first = entry_index(entry);
      for (std::uint32_t i = first; i < first + entry_count(entry); ++i) {
        // Into the mesh's space; the direction keeps its length, so t carries over
        const auto& m = instances[i].to_object;
        Vec3 mo, md;
        for (int r = 0; r < 3; ++r) {
          const Vec3 row{m[4 * r], m[4 * r + 1], m[4 * r + 2]};
          mo[r] = dot(row, o) + m[4 * r + 3];
          md[r] = dot(row, d);
        }
        if (walk_mesh(instances[i].root, mo, md, i, depth, hit) && any_hit_) return;
      }
    } else if (descend(entry, o, inv, hit.t, depth, TOP_STACK)) {
      continue;
    }
    if (depth == 0) return;
    entry = stack_[--depth];
  }
}

}  // namespace

Vec3 inverse_dir(const Vec3& d) {
  Vec3 inv;
  for (int k = 0; k < 3; ++k) {
    const float c = std::abs(d[k]) < 1e-20f ? (d[k] >= 0 ? 1e-20f : -1e-20f) : d[k];
    inv[k] = 1 / c;
  }
  return inv;
}

float box_distance(const Vec3& lo, const Vec3& hi, const Vec3& o, const Vec3& inv, float t_far) {
  const Vec3 t0 = mul(sub(lo, o), inv);
  const Vec3 t1 = mul(sub(hi, o), inv);
  const float near =
      std::max({std::min(t0[0], t1[0]), std::min(t0[1], t1[1]), std::min(t0[2], t1[2]), 0.0f});
  const float far =
      std::min({std::max(t0[0], t1[0]), std::max(t0[1], t1[1]), std::max(t0[2], t1[2]), t_far});
  return near <= far ? near : FAR;
}

TriHit tri_hit(const Tri& tri, const Vec3& o, const Vec3& d, float t_far) {
  const Vec3 p = cross(d, tri.e2);
  const float det = dot(tri.e1, p);
  if (std::abs(det) < 1e-30f) return {};
  const Vec3 s = sub(o, tri.v0);
  const float u = dot(s, p) / det;
  const Vec3 q = cross(s, tri.e1);
  const float v = dot(d, q) / det;
  const float t = dot(tri.e2, q) / det;
  if (u >= 0 && v >= 0 && u + v <= 1 && t > 0 && t < t_far) return {t, u, v};
  return {};
}

Hit trace_ray(std::span<const Node> nodes, std::span<const Tri> tris,
              std::span<const WalkInstance> instances, std::uint32_t top_root, const Vec3& o,
              const Vec3& d, float t_max, bool any_hit) {
  Hit hit;
  hit.t = t_max;
  Walker(nodes, tris, any_hit).walk(instances, top_root, o, d, hit);
  return hit;
}

Hit trace_mesh(std::span<const Node> nodes, std::span<const Tri> tris, std::uint32_t root,
               const Vec3& o, const Vec3& d, float t_max, bool any_hit) {
  Hit hit;
  hit.t = t_max;
  if (root != NO_NODE) Walker(nodes, tris, any_hit).walk_mesh(root, o, d, 0, 0, hit);
  return hit;
}

}  // namespace quorrin::bvh
