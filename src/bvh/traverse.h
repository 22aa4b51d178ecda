#pragma once
// The kernel's BVH walk on the CPU, step for step in f32: the reference that the tests check
// the packed trees with, and that the kernel's own walk is checked against.
#include <array>
#include <cstdint>
#include <span>

#include "bvh/entry.h"
#include "bvh/records.h"

namespace quorrin::bvh {

using Vec3 = std::array<float, 3>;

inline constexpr float FAR = 1e30f;  // no hit, no box entry
inline constexpr unsigned STACK = TOP_STACK + MESH_STACK;

struct Hit {
  bool found = false;
  float t = 0;                  // in units of the ray direction's length
  std::uint32_t instance = 0;   // position in the instance array
  std::uint32_t primitive = 0;  // index into tris
  float u = 0, v = 0;           // weights of the second and third corners
};

// What the walk reads of one instance.
struct WalkInstance {
  std::array<float, 12> to_object{};  // world to mesh space, three rows of four
  std::uint32_t root = NO_NODE;       // its mesh tree's root entry
};

struct TriHit {
  float t = FAR;  // FAR when missed
  float u = 0, v = 0;
};

// 1 / d per component, with components of magnitude below 1e-20 replaced by ±1e-20 first.
Vec3 inverse_dir(const Vec3& d);
// Where the ray enters the box (0 when it starts inside), or FAR.
float box_distance(const Vec3& lo, const Vec3& hi, const Vec3& o, const Vec3& inv, float t_far);
// Möller–Trumbore, both faces, 0 < t < t_far.
TriHit tri_hit(const Tri& tri, const Vec3& o, const Vec3& d, float t_far);

// The closest hit before t_max, or with any_hit the first found, over a two-level scene:
// the top tree's root and its instances in leaf order.
Hit trace_ray(std::span<const Node> nodes, std::span<const Tri> tris,
              std::span<const WalkInstance> instances, std::uint32_t top_root, const Vec3& o,
              const Vec3& d, float t_max, bool any_hit);

// The same over one mesh tree in its own space; hits name instance 0.
Hit trace_mesh(std::span<const Node> nodes, std::span<const Tri> tris, std::uint32_t root,
               const Vec3& o, const Vec3& d, float t_max, bool any_hit);

}  // namespace quorrin::bvh
