// The kernel's BVH walk against the CPU reference walk over the same packed trees: random
// two-level scenes, rays in every direction (axis-parallel ones included), closest-hit and
// any-hit queries.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "bvh/build.h"
#include "bvh/pack.h"
#include "bvh/traverse.h"
#include "factories.h"
#include "shaders/shaders.h"
#include "support/harness.h"
#include "walk_scene.h"

namespace quorrin {
namespace {

using bvh::Vec3;
using upload::GpuCamera;
using Vec4 = std::array<float, 4>;

// One query per invocation: a ray in, the kernel's `Hit` out.
constexpr const char* WALK_ENTRY = R"wgsl(
struct Ray { o: vec3f, t_max: f32, d: vec3f, any_hit: u32 }
struct Found { found: u32, t: f32, instance: u32, primitive: u32, barycentrics: vec2f, pad: vec2f }
@group(0) @binding(16) var<storage, read_write> found: array<Found>;
@group(0) @binding(17) var<storage, read> rays: array<Ray>;
@compute @workgroup_size(64) fn walk_rays(@builtin(global_invocation_id) g: vec3u) {
  if (g.x >= arrayLength(&rays)) {
    return;
  }
  let r = rays[g.x];
  let h = trace_ray(r.o, r.d, r.t_max, r.any_hit != 0u);
  found[g.x] = Found(u32(h.found), h.t, h.instance, h.primitive, h.barycentrics, vec2f(0.0));
}
)wgsl";

// Matches the WGSL `Ray` byte for byte. A vec3f takes 12 bytes but is aligned to 16, so `t_max`
// fills bytes 12 to 15, `d` starts at 16 and `any_hit` sits at 28. Reordering the fields here
// alone would feed the shader scrambled rays.
struct Ray {
  Vec3 o;
  float t_max;
  Vec3 d;
  std::uint32_t any_hit;
};
static_assert(sizeof(Ray) == 32);

// Same layout as the WGSL `Found`: `u` and `v` are its barycentrics at offset 16, and `pad` brings
// the array stride to 32.
struct Found {
  std::uint32_t found;
  float t;
  std::uint32_t instance, primitive;
  float u, v, pad[2];
};
static_assert(sizeof(Found) == 32);

// Runs WALK_ENTRY over the scene's packed buffers. The shader stores its answer at the ray's own
// index, so element i of the result belongs to rays[i].
std::vector<Found> gpu_walk(const test::WalkScene& scene, const std::vector<Ray>& rays) {
  GpuCamera cam = test::test_camera();
  // The root indexes the joined node array, where the top nodes follow the mesh nodes.
  cam.top_root = scene.top_root;
  harness::Kernel kernel(WALK_ENTRY, shaders::bvh);
  kernel.entry("walk_rays")
      .uniform(upload::BINDING_CAMERA, cam)
      .storage(upload::BINDING_INSTANCES, scene.instances)
      .storage(upload::BINDING_NODES, scene.nodes)
      .storage(upload::BINDING_TRIS, scene.tris)
      .storage(17, rays);
  return kernel.run<Found>(rays.size());
}

// Three independent normal draws, once normalised, give directions spread evenly over the sphere.
// Very short vectors are drawn again, so the division stays well conditioned.
Vec3 unit(std::mt19937& rng) {
  std::normal_distribution<float> n;
  for (;;) {
    Vec3 d{n(rng), n(rng), n(rng)};
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len > 1e-3f) return {d[0] / len, d[1] / len, d[2] / len};
  }
}

// Rays from around the scene: random directions, rays aimed at instances, and rays along
// the axes with the other components +0 or −0.
std::vector<Ray> rays_for(std::mt19937& rng, int count) {
  std::uniform_real_distribution<float> pos(-9.0f, 9.0f);
  std::uniform_real_distribution<float> aim(-3.0f, 3.0f);
  std::vector<Ray> rays;
  for (int i = 0; i < count; ++i) {
    // Starts as a closest-hit query with practically unlimited reach; the any-hit test overwrites
    // both settings.
    Ray r{{pos(rng), pos(rng), pos(rng)}, 1e30f, {}, 0};
    switch (i % 3) {
      case 0: r.d = unit(rng); break;
      case 1: {
        Vec3 to{aim(rng) - r.o[0], aim(rng) - r.o[1], aim(rng) - r.o[2]};
        r.d = to;  // not normalised: t is in units of the direction's length
        break;
      }
      default: {
        // Over each 36 values of i this branch meets all 12 mixes of axis, zero sign and
        // direction. For example, i = 2 gives x, +0 and -1, while i = 29 gives x, -0 and +1.
        int axis = i / 3 % 3;
        float zero = (i / 9) % 2 ? -0.0f : 0.0f;
        r.d = {zero, zero, zero};
        r.d[axis] = (i / 18) % 2 ? 1.0f : -1.0f;
        r.o[axis] = -r.d[axis] * 9.0f;  // start outside, looking across the scene
        break;
      }
    }
    rays.push_back(r);
  }
  return rays;
}

// The walk instances and the GPU records were filled in the same loop, so an instance index means
// the same placement in both walks.
bvh::Hit cpu_walk(const test::WalkScene& scene, const Ray& r) {
  return bvh::trace_ray(scene.nodes, scene.tris, scene.walk_instances, scene.top_root, r.o, r.d,
                        r.t_max, r.any_hit != 0);
}

TEST(Walk, ClosestHitsMatchTheCpuWalk) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    // The scene and the rays draw from one generator in turn, so changing how many numbers the
    // scene takes also changes the rays.
    auto scene = test::random_walk_scene(rng, 24);
    auto rays = rays_for(rng, 1200);
    auto gpu = gpu_walk(scene, rays);
    int hits = 0;
    for (std::size_t i = 0; i < rays.size(); ++i) {
      auto cpu = cpu_walk(scene, rays[i]);
      SCOPED_TRACE(testing::Message() << "seed " << seed << " ray " << i);
      // Stops the test on a mismatch, since the remaining fields mean nothing unless both walks
      // hit.
      ASSERT_EQ(gpu[i].found != 0, cpu.found);
      if (!cpu.found) continue;
      ++hits;
      EXPECT_EQ(gpu[i].instance, cpu.instance);
      EXPECT_EQ(gpu[i].primitive, cpu.primitive);
      // The tolerance is relative above t = 1 and absolute below it: 2e-4 at t = 20, but 1e-5 at t
      // = 0.3.
      EXPECT_NEAR(gpu[i].t, cpu.t, 1e-5f * std::max(1.0f, cpu.t));
      EXPECT_NEAR(gpu[i].u, cpu.u, 1e-4f);
      EXPECT_NEAR(gpu[i].v, cpu.v, 1e-4f);
    }
    EXPECT_GT(hits, 150);  // the scene is dense enough for the comparison to mean something
  }
}

// Instance and primitive must match here too, so both walks have to settle on the same triangle,
// not merely agree that something is in the way.
TEST(Walk, AnyHitQueriesMatchTheCpuWalk) {
  std::mt19937 rng(7);
  auto scene = test::random_walk_scene(rng, 24);
  auto rays = rays_for(rng, 1200);
  std::uniform_real_distribution<float> reach(0.5f, 20.0f);
  for (auto& r : rays) {
    r.any_hit = 1;
    // For the aimed rays, whose directions are not normalised, this limit counts multiples of the
    // direction's length: t = 1 is the aim point itself.
    r.t_max = reach(rng);
  }
  auto gpu = gpu_walk(scene, rays);
  int hits = 0;
  for (std::size_t i = 0; i < rays.size(); ++i) {
    auto cpu = cpu_walk(scene, rays[i]);
    SCOPED_TRACE(testing::Message() << "ray " << i);
    ASSERT_EQ(gpu[i].found != 0, cpu.found);
    if (!cpu.found) continue;
    ++hits;
    EXPECT_LT(gpu[i].t, rays[i].t_max);
    EXPECT_EQ(gpu[i].instance, cpu.instance);
    EXPECT_EQ(gpu[i].primitive, cpu.primitive);
  }
  EXPECT_GT(hits, 100);
}

TEST(Walk, SlabsAndTrianglesHandleTheirEdgeCases) {
  harness::Kernel kernel(R"wgsl(
    @group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
    @compute @workgroup_size(1) fn edges() {
      // Inverses: zero and negative zero give +1e20, a tiny negative gives −1e20.
      out[0] = vec4f(inverse_dir(vec3f(0.0, -0.0, -1e-21)), inverse_dir(vec3f(2.0)).x);
      // Boxes: entered ahead, started inside, missed, behind, beyond t_far; an axis-parallel
      // ray through the box.
      let lo = vec3f(1.0, -1.0, -1.0);
      let hi = vec3f(3.0, 1.0, 1.0);
      let x = inverse_dir(vec3f(1.0, 0.0, -0.0));
      out[1] = vec4f(box_distance(lo, hi, vec3f(0.0), x, 1e30),
                     box_distance(lo, hi, vec3f(2.0, 0.0, 0.0), x, 1e30),
                     box_distance(lo, hi, vec3f(0.0, 2.0, 0.0), x, 1e30),
                     box_distance(lo, hi, vec3f(4.0, 0.0, 0.0), x, 1e30));
      out[2] = vec4f(box_distance(lo, hi, vec3f(0.0), x, 0.5), 0.0, 0.0, 0.0);
      // Triangles: from the front, from behind, along the plane, beyond t_far.
      let tri = Tri(vec3f(0.0, 0.0, 5.0), 0u, vec3f(1.0, 0.0, 0.0), 0u, vec3f(0.0, 1.0, 0.0), 0u);
      let z = vec3f(0.0, 0.0, 1.0);
      out[3] = vec4f(tri_hit(tri, vec3f(0.25, 0.5, 0.0), z, 1e30), 0.0);
      out[4] = vec4f(tri_hit(tri, vec3f(0.25, 0.5, 9.0), -z, 1e30), 0.0);
      out[5] = vec4f(tri_hit(tri, vec3f(-1.0, 0.1, 5.0), vec3f(1.0, 0.0, 0.0), 1e30).x,
                     tri_hit(tri, vec3f(0.25, 0.5, 0.0), z, 5.0).x, 0.0, 0.0);
    })wgsl",
                         shaders::bvh);
  kernel.entry("edges");
  auto out = kernel.run<Vec4>(6, harness::Workgroups{});
  EXPECT_EQ(out[0], (Vec4{1e20f, 1e20f, -1e20f, 0.5f}));
  // The box spans x from 1 to 3. From x = 0 it is entered at 1, and from x = 2, inside, the
  // distance is 0. Starting at y = 2 passes beside it, and starting at x = 4 leaves it behind.
  EXPECT_EQ(out[1], (Vec4{1, 0, bvh::FAR, bvh::FAR}));
  // The box is entered at 1, past the limit of 0.5.
  EXPECT_EQ(out[2][0], bvh::FAR);
  EXPECT_EQ(out[3], (Vec4{5, 0.25f, 0.5f, 0}));
  // From z = 9 down to the plane at z = 5 is 4. A hit from behind counts, and its barycentrics are
  // the same as from the front.
  EXPECT_EQ(out[4], (Vec4{4, 0.25f, 0.5f, 0}));
  EXPECT_EQ(out[5][0], bvh::FAR);
  EXPECT_EQ(out[5][1], bvh::FAR);  // t must stay below t_far
}

TEST(Walk, NothingPlacedHitsNothing) {
  std::mt19937 rng(11);
  auto scene = test::random_walk_scene(rng, 0);
  // The mesh nodes and triangles are still in the buffers, so the misses below depend on the walk
  // stopping at this root.
  ASSERT_EQ(scene.top_root, bvh::NO_NODE);
  auto rays = rays_for(rng, 64);
  for (const auto& f : gpu_walk(scene, rays)) EXPECT_EQ(f.found, 0u);
}

}  // namespace
}  // namespace quorrin
