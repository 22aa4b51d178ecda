// Surface reconstruction on the device: the shading record of hits on small fixtures
// (orientation, instance transforms, material values, maps and their switches), the map
// coordinates, the normal map's frame and the host's alpha, against values worked out by
// hand or in a few lines of C++.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "factories.h"
#include "shaders/shaders.h"
#include "support/harness.h"

namespace quorrin {
namespace {

using upload::GpuInstance;
using upload::GpuMaterial;
using upload::GpuVertex;
using Vec4 = std::array<float, 4>;
using D3 = std::array<double, 3>;

D3 unit(D3 a) {
  double len = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return {a[0] / len, a[1] / len, a[2] / len};
}

void expect_vec(const Vec4& got, D3 want, double tolerance, const char* what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " [" << k << "]";
}

double srgb_to_linear(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// ---- Fixture: triangles, instances, materials and map layers ----

constexpr std::uint32_t WIDE = 256;  // map layers are WIDE x 4 texels here: the kernel
                                     // addresses them by normalised coordinates

// Layers: 0 a uniform colour (base and emissive maps), 1 uniform data (roughness,
// metalness, clearcoat, alpha), 2 a uniform tilted normal, 3 a ramp along u.
constexpr std::array<std::uint8_t, 4> COLOUR{200, 100, 50, 128};
constexpr std::array<std::uint8_t, 4> DATA{64, 128, 192, 255};
constexpr std::array<std::uint8_t, 4> NORMAL{192, 128, 255, 255};

harness::Image map_layers(bool srgb) {
  harness::Image image;
  image.width = WIDE;
  image.height = 4;
  image.layers = 4;
  image.srgb = srgb;
  for (std::uint32_t layer = 0; layer < 4; ++layer)
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < WIDE; ++x) {
        const auto ramp = static_cast<std::uint8_t>(x);
        std::array<std::uint8_t, 4> texel =
            layer == 0   ? COLOUR
            : layer == 1 ? DATA
            : layer == 2 ? NORMAL
                         : std::array<std::uint8_t, 4>{ramp, ramp, ramp, 255};
        for (auto c : texel) image.texels.push_back(static_cast<std::byte>(c));
      }
  return image;
}

GpuVertex vertex(D3 p, D3 n, float u, float v) {
  GpuVertex r;
  for (int k = 0; k < 3; ++k) {
    r.position[k] = static_cast<float>(p[k]);
    r.normal[k] = static_cast<float>(n[k]);
  }
  r.u = u;
  r.v = v;
  return r;
}

// The unit right triangle (0,0,0), (1,0,0), (0,1,0) with uvs equal to its x and y, once per
// set of vertex normals; triangle k uses vertices 3k .. 3k + 2.
const std::array<std::array<D3, 3>, 5> TRIANGLE_NORMALS{{
    {{{0, 0, 1}, {0.6, 0, 0.8}, {0, 0.6, 0.8}}},         // 0: smooth, tilted at the corners
    {{{1, 0, 5e-5}, {1, 0, 5e-5}, {1, 0, 5e-5}}},        // 1: seen edge-on, just out of view
    {{{1, 0, 2e-4}, {1, 0, 2e-4}, {1, 0, 2e-4}}},        // 2: seen edge-on, just in view
    {{{0.6, 0, -0.8}, {0.6, 0, -0.8}, {0.6, 0, -0.8}}},  // 3: behind the face
    {{{1, 0, 1}, {1, 0, 1}, {1, 0, 1}}},                 // 4: unnormalised
}};

struct Fixture {
  std::vector<GpuVertex> vertices;
  std::vector<bvh::Tri> tris;
  std::vector<GpuInstance> instances;
  std::vector<GpuMaterial> materials;
  upload::GpuCamera cam = test::test_camera();

  Fixture() {
    for (std::uint32_t k = 0; k < TRIANGLE_NORMALS.size(); ++k) {
      const auto& n = TRIANGLE_NORMALS[k];
      vertices.push_back(vertex({0, 0, 0}, n[0], 0, 0));
      vertices.push_back(vertex({1, 0, 0}, n[1], 1, 0));
      vertices.push_back(vertex({0, 1, 0}, n[2], 0, 1));
      bvh::Tri tri;
      tri.i0 = 3 * k;
      tri.i1 = 3 * k + 1;
      tri.i2 = 3 * k + 2;
      tris.push_back(tri);
    }
    // 0: in place, with normals and uvs; 1: turned a quarter about z after a scale of
    // (2, 1, 0.5), then moved by (1, 2, 3); 2: in place, without normals or uvs.
    GpuInstance plain = test::test_instance();
    plain.flags = upload::HAS_NORMALS | upload::HAS_UVS;
    instances.push_back(plain);
    GpuInstance moved = plain;
    moved.to_object = {{{0, 0.5f, 0, -1}, {-1, 0, 0, 1}, {0, 0, 2, -6}}};
    instances.push_back(moved);
    instances.push_back(test::test_instance());
    cam.roughness_floor = 0.05f;
    cam.detail = upload::DETAIL_NORMAL_MAPS | upload::DETAIL_CLEARCOAT | upload::DETAIL_ALPHA;
  }
};

// Materials: 0 plain values with a thin coat and the catcher flag; 1 roughness 0 without a
// coat; 2 every map; 3 a roughness ramp read through a shifted, clamped transform.
std::vector<GpuMaterial> fixture_materials() {
  GpuMaterial plain = test::test_material();
  plain.base = {0.5f, 0.6f, 0.7f};
  plain.emissive = {1, 0.5f, 0.25f};
  plain.emissive_intensity = 2;
  plain.roughness = 0.3f;
  plain.metalness = 0.2f;
  plain.transmission = 0.1f;
  plain.ior = 1.4f;
  plain.specular_tint = {0.9f, 0.8f, 0.7f};
  plain.specular = 0.6f;
  plain.catcher = 1;
  plain.clearcoat = 0.5f;
  plain.clearcoat_roughness = 0.02f;
  GpuMaterial smooth = test::test_material();
  smooth.roughness = 0;
  GpuMaterial mapped = plain;
  mapped.catcher = 0;
  mapped.clearcoat = 0.8f;
  mapped.clearcoat_roughness = 0.5f;
  mapped.base_map = 0;
  mapped.roughness_map = 1;
  mapped.metalness_map = 1;
  mapped.emissive_map = 0;
  mapped.normal_map = 2;
  mapped.alpha_map = mapped.clearcoat_map = mapped.clearcoat_roughness_map = 1;
  GpuMaterial ramp = test::test_material();
  ramp.roughness = 1;
  ramp.roughness_map = 3;
  ramp.uv[2] = {1, 0, 0.3f, 1};  // roughness slot: u + 0.3, clamped
  ramp.uv[3] = {0, 1, 0.5f, 1};
  return {plain, smooth, mapped, ramp};
}

struct TestHit {
  float ro[3];
  float t;
  float rd[3];
  std::uint32_t instance;
  float bary[2];
  std::uint32_t primitive;
  std::uint32_t material;  // stored into the instance copy the entry uses
};
static_assert(sizeof(TestHit) == 48);

constexpr const char* SURFACES = R"wgsl(
struct TestHit {
  ro: vec3f, t: f32, rd: vec3f, instance: u32, bary: vec2f, primitive: u32, material: u32,
}
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@group(0) @binding(17) var<storage, read> hits: array<TestHit>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&hits)) {
    return;
  }
  let h = hits[id.x];
  let s = surface_at(Hit(true, h.t, h.instance, h.primitive, h.bary), h.ro, h.rd);
  let o = 8u * id.x;
  out[o] = vec4f(s.position, select(0.0, 1.0, s.entering));
  out[o + 1u] = vec4f(s.normal, s.alpha);
  out[o + 2u] = vec4f(s.geometric, select(0.0, 1.0, s.catcher));
  out[o + 3u] = vec4f(s.base, s.roughness);
  out[o + 4u] = vec4f(s.emissive, s.metalness);
  out[o + 5u] = vec4f(s.specular_colour, s.specular);
  out[o + 6u] = vec4f(s.coat_normal, s.coat);
  out[o + 7u] = vec4f(s.transmission, s.ior, s.emit_weight, s.coat_roughness);
}
)wgsl";

struct SurfaceOut {
  Vec4 position_entering, normal_alpha, geometric_catcher, base_roughness, emissive_metalness,
      specular, coat_normal_coat, transmission_ior_weight_coat_roughness;
};
static_assert(sizeof(SurfaceOut) == 8 * 16);

// The fixture's scene where the kernel reads it, with `instances` as the instance list.
harness::Kernel& bind_scene(harness::Kernel& kernel, const Fixture& f,
                            const std::vector<GpuInstance>& instances) {
  return kernel.uniform(upload::BINDING_CAMERA, f.cam)
      .storage(upload::BINDING_INSTANCES, instances)
      .storage(upload::BINDING_MATERIALS, f.materials)
      .storage(upload::BINDING_VERTICES, f.vertices)
      .storage(upload::BINDING_TRIS, f.tris)
      .texture(upload::BINDING_MAPS, map_layers(false))
      .sampler(upload::BINDING_SAMPLER)
      .texture(upload::BINDING_COLOUR_MAPS, map_layers(true));
}

// Each hit on instance `instance`, triangle `primitive`, shaded with `material` (the
// instances are copied per material so one run covers every pairing).
std::vector<SurfaceOut> surfaces(Fixture f, const std::vector<TestHit>& hits,
                                 bool with_clearcoat = true) {
  std::vector<GpuInstance> instances;
  std::vector<TestHit> placed = hits;
  for (auto& h : placed) {
    GpuInstance inst = f.instances[h.instance];
    inst.material = h.material;
    h.instance = static_cast<std::uint32_t>(instances.size());
    instances.push_back(inst);
  }
  harness::Kernel kernel(SURFACES, shaders::bvh);
  bind_scene(kernel.constant("WITH_CLEARCOAT", with_clearcoat ? 1 : 0), f, instances)
      .storage(17, placed);
  return kernel.run<SurfaceOut>(hits.size());
}

TestHit down_at(float x, float y, std::uint32_t primitive, std::uint32_t material,
                std::uint32_t instance = 0) {
  // Straight down from a unit above the point (x, y, 0) of the in-place triangle.
  return {{x, y, 1}, 1, {0, 0, -1}, instance, {x, y}, primitive, material};
}

TEST(Surface, OrientsNormalsTowardTheViewer) {
  Fixture f;
  f.materials = fixture_materials();
  std::vector<TestHit> hits{
      down_at(0.25f, 0.25f, 0, 1), {{0.25f, 0.25f, -1}, 1, {0, 0, 1}, 0, {0.25f, 0.25f}, 0, 1},
      down_at(0.25f, 0.25f, 1, 1), down_at(0.25f, 0.25f, 2, 1),
      down_at(0.25f, 0.25f, 3, 1), {{0.75f, 2.5f, 5}, 2, {0, 0, -1}, 1, {0.25f, 0.25f}, 4, 1}};
  auto out = surfaces(f, hits);
  ASSERT_EQ(out.size(), hits.size());
  const D3 smooth = unit({0.15, 0.15, 0.9});

  // From the front: the winding's side, the interpolated normal as it is.
  expect_vec(out[0].position_entering, {0.25, 0.25, 0}, 1e-6, "position");
  EXPECT_EQ(out[0].position_entering[3], 1.0f);
  expect_vec(out[0].geometric_catcher, {0, 0, 1}, 1e-6, "geometric");
  expect_vec(out[0].normal_alpha, smooth, 1e-5, "normal");
  expect_vec(out[0].coat_normal_coat, smooth, 1e-5, "coat normal");
  // From behind: every normal turned to the viewer.
  EXPECT_EQ(out[1].position_entering[3], 0.0f);
  expect_vec(out[1].geometric_catcher, {0, 0, -1}, 1e-6, "geometric from behind");
  expect_vec(out[1].normal_alpha, {-smooth[0], -smooth[1], -smooth[2]}, 1e-5, "normal from behind");
  expect_vec(out[1].coat_normal_coat, {-smooth[0], -smooth[1], -smooth[2]}, 1e-5,
             "coat normal from behind");
  // A normal the viewer sees at a cosine below 1e-4 becomes the face normal; above, it stays.
  expect_vec(out[2].normal_alpha, {0, 0, 1}, 1e-6, "edge-on, out of view");
  expect_vec(out[2].coat_normal_coat, {0, 0, 1}, 1e-6, "coat edge-on, out of view");
  expect_vec(out[3].normal_alpha, unit({1, 0, 2e-4}), 1e-6, "edge-on, in view");
  // A normal behind the face is turned over.
  expect_vec(out[4].normal_alpha, {-0.6, 0, 0.8}, 1e-5, "behind the face");
  // A scaled, turned and moved instance: the face normal and the vertex normals by the
  // inverse transpose, the hit point by the ray.
  expect_vec(out[5].position_entering, {0.75, 2.5, 3}, 1e-5, "moved position");
  expect_vec(out[5].geometric_catcher, {0, 0, 1}, 1e-5, "moved geometric");
  expect_vec(out[5].normal_alpha, unit({0, 0.5, 2}), 1e-5, "moved normal");
}

TEST(Surface, TakesMaterialValuesWithTheRoughnessFloor) {
  Fixture f;
  f.materials = fixture_materials();
  std::vector<TestHit> hits{down_at(0.25f, 0.25f, 0, 0), down_at(0.25f, 0.25f, 0, 1)};
  for (bool with_clearcoat : {true, false}) {
    SCOPED_TRACE(with_clearcoat ? "clearcoat compiled in" : "clearcoat compiled out");
    auto out = surfaces(f, hits, with_clearcoat);
    ASSERT_EQ(out.size(), hits.size());
    const SurfaceOut& plain = out[0];
    expect_vec(plain.base_roughness, {0.5, 0.6, 0.7}, 1e-6, "base");
    EXPECT_FLOAT_EQ(plain.base_roughness[3], 0.3f);
    expect_vec(plain.emissive_metalness, {2, 1, 0.5}, 1e-6, "emissive");
    EXPECT_FLOAT_EQ(plain.emissive_metalness[3], 0.2f);
    expect_vec(plain.specular, {0.9, 0.8, 0.7}, 1e-6, "specular colour");
    EXPECT_FLOAT_EQ(plain.specular[3], 0.6f);
    EXPECT_EQ(plain.normal_alpha[3], 1.0f);
    EXPECT_EQ(plain.geometric_catcher[3], 1.0f);
    const auto& rest = plain.transmission_ior_weight_coat_roughness;
    EXPECT_FLOAT_EQ(rest[0], 0.1f);
    EXPECT_FLOAT_EQ(rest[1], 1.4f);
    EXPECT_NEAR(rest[2], 0.2126 * 2 + 0.7152 * 1 + 0.0722 * 0.5, 1e-5);
    // The coat's roughness 0.02 is held at the floor, only while the coat is on.
    EXPECT_FLOAT_EQ(plain.coat_normal_coat[3], with_clearcoat ? 0.5f : 0.0f);
    EXPECT_FLOAT_EQ(rest[3], with_clearcoat ? 0.05f : 1.0f);
    // Roughness 0 is held at the floor; without a coat its roughness stays 1.
    EXPECT_FLOAT_EQ(out[1].base_roughness[3], 0.05f);
    EXPECT_EQ(out[1].coat_normal_coat[3], 0.0f);
    EXPECT_EQ(out[1].transmission_ior_weight_coat_roughness[3], 1.0f);
    EXPECT_EQ(out[1].geometric_catcher[3], 0.0f);
  }
}

// The normal map on the in-place triangle: edges (1, 0, 0) and (0, 1, 0) with uv steps
// (1, 0) and (0, 1) make the tangent x and the bitangent y, so the normal is the texel's
// vector itself.
D3 mapped_normal() {
  return unit({2 * NORMAL[0] / 255.0 - 1, 2 * NORMAL[1] / 255.0 - 1, 2 * NORMAL[2] / 255.0 - 1});
}

TEST(Surface, AppliesEveryMapAtItsSlotsCoordinates) {
  Fixture f;
  f.materials = fixture_materials();
  std::vector<TestHit> hits{down_at(0.25f, 0.25f, 1, 2), down_at(0.25f, 0.25f, 1, 2, 2),
                            down_at(0.25f, 0.25f, 1, 3, 2)};
  // A flat triangle for the normal map: all vertex normals straight up.
  f.vertices[3] = vertex({0, 0, 0}, {0, 0, 1}, 0, 0);
  f.vertices[4] = vertex({1, 0, 0}, {0, 0, 1}, 1, 0);
  f.vertices[5] = vertex({0, 1, 0}, {0, 0, 1}, 0, 1);
  auto out = surfaces(f, hits);
  ASSERT_EQ(out.size(), hits.size());
  const double tol = 1.5 / 255;  // one step of the texels' own precision, filtered

  const SurfaceOut& mapped = out[0];
  const D3 colour{srgb_to_linear(COLOUR[0] / 255.0), srgb_to_linear(COLOUR[1] / 255.0),
                  srgb_to_linear(COLOUR[2] / 255.0)};
  expect_vec(mapped.base_roughness, {0.5 * colour[0], 0.6 * colour[1], 0.7 * colour[2]}, 2e-3,
             "base");
  EXPECT_NEAR(mapped.base_roughness[3], 0.3 * DATA[1] / 255.0, tol);
  EXPECT_NEAR(mapped.emissive_metalness[3], 0.2 * DATA[2] / 255.0, tol);
  expect_vec(mapped.emissive_metalness, {2 * colour[0], 1 * colour[1], 0.5 * colour[2]}, 4e-3,
             "emissive");
  // The emitter weight ignores the emissive map, as the alias table does.
  EXPECT_NEAR(mapped.transmission_ior_weight_coat_roughness[2], 0.2126 * 2 + 0.7152 + 0.0722 * 0.5,
              1e-5);
  EXPECT_NEAR(mapped.coat_normal_coat[3], 0.8 * DATA[0] / 255.0, tol);
  EXPECT_NEAR(mapped.transmission_ior_weight_coat_roughness[3], 0.5 * DATA[1] / 255.0, tol);
  expect_vec(mapped.normal_alpha, mapped_normal(), 2e-3, "mapped normal");
  expect_vec(mapped.coat_normal_coat, {0, 0, 1}, 1e-6, "coat normal, unmapped");

  // Without uvs the normal map is ignored, and the other maps are read at the mapped
  // position of uv (0, 0): the ramp at u = 0.3 gives 0.3 * 256 - 0.5 texels, 76.3 / 255.
  expect_vec(out[1].normal_alpha, {0, 0, 1}, 1e-6, "no uvs, no normal map");
  EXPECT_NEAR(out[1].base_roughness[3], 0.3 * DATA[1] / 255.0, tol);
  EXPECT_NEAR(out[2].base_roughness[3], 76.3 / 255.0, 0.5 / 255);
}

TEST(Surface, DetailBitsAndSwitchesTurnMapsAndCoatOff) {
  Fixture f;
  f.materials = fixture_materials();
  f.vertices[3] = vertex({0, 0, 0}, {0, 0, 1}, 0, 0);
  f.vertices[4] = vertex({1, 0, 0}, {0, 0, 1}, 1, 0);
  f.vertices[5] = vertex({0, 1, 0}, {0, 0, 1}, 0, 1);
  f.cam.detail = 0;
  auto out = surfaces(f, {down_at(0.25f, 0.25f, 1, 2)});
  ASSERT_EQ(out.size(), 1u);
  expect_vec(out[0].normal_alpha, {0, 0, 1}, 1e-6, "normal map off");
  EXPECT_EQ(out[0].coat_normal_coat[3], 0.0f);
  // The colour maps do not depend on the detail bits.
  EXPECT_LT(out[0].base_roughness[0], 0.5f * 0.7f);
}

// ---- The normal map's frame, instance transforms, alpha, map coordinates, hit uvs ----

constexpr const char* HELPERS = R"wgsl(
struct Frame { n: vec4f, e1: vec4f, e2: vec4f, d: vec4f, texel: vec4f, scale: vec4f }
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@group(0) @binding(17) var<storage, read> frames: array<Frame>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&frames)) {
    return;
  }
  let f = frames[id.x];
  let n = perturb_normal(f.n.xyz, f.e1.xyz, f.e2.xyz, f.d.xy, f.d.zw, f.texel.xyz, f.scale.xy);
  out[id.x] = vec4f(n, 0.0);
}
)wgsl";

struct Frame {
  Vec4 n, e1, e2, d, texel, scale;
};

double dot(D3 a, D3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 cross(D3 a, D3 b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
D3 d3(const Vec4& v) { return {v[0], v[1], v[2]}; }

// The cotangent frame in double precision.
D3 reference_perturb(const Frame& f) {
  D3 n = d3(f.n), e1 = d3(f.e1), e2 = d3(f.e2);
  double d1[2] = {f.d[0], f.d[1]}, d2[2] = {f.d[2], f.d[3]};
  if (dot(cross(e1, e2), n) < 0) {
    std::swap(e1, e2);
    std::swap(d1, d2);
  }
  const D3 q1 = cross(e2, n), q0 = cross(n, e1);
  D3 t, b;
  for (int k = 0; k < 3; ++k) {
    t[k] = q1[k] * d1[0] + q0[k] * d2[0];
    b[k] = q1[k] * d1[1] + q0[k] * d2[1];
  }
  const double det = std::max(dot(t, t), dot(b, b));
  if (!(det > 0)) return n;
  const double k = 1 / std::sqrt(det);
  D3 p;
  for (int i = 0; i < 3; ++i)
    p[i] = t[i] * k * (2 * f.texel[0] - 1) * f.scale[0] +
           b[i] * k * (2 * f.texel[1] - 1) * f.scale[1] + n[i] * (2 * f.texel[2] - 1);
  return dot(p, p) > 0 ? unit(p) : n;
}

TEST(Surface, NormalMapFrameFollowsTheUvs) {
  std::vector<Frame> frames{
      // Flat texel: the normal itself.
      {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 1}, {0.5f, 0.5f, 1, 0}, {1, 1, 0, 0}},
      // A tilt toward +u, doubled by the scale.
      {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 1}, {0.75f, 0.5f, 1, 0}, {2, 1, 0, 0}},
      // Edges wound against the normal: swapped, the same frame.
      {{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 1, 1, 0}, {0.75f, 0.5f, 1, 0}, {2, 1, 0, 0}},
      // No uv change across the triangle: the normal unchanged.
      {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {1, 0, 0.5f, 0}, {1, 1, 0, 0}},
      // Uneven edges: the longer axis sets the scale.
      {{0, 0, 1, 0}, {2, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0, 1}, {0.75f, 0.75f, 1, 0}, {1, 1, 0, 0}},
  };
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> any(-1, 1), texel(0, 1);
  for (int i = 0; i < 100; ++i) {
    D3 n = unit({any(rng), any(rng), any(rng)});
    Frame f{{float(n[0]), float(n[1]), float(n[2]), 0}, {any(rng), any(rng), any(rng), 0},
            {any(rng), any(rng), any(rng), 0},          {any(rng), any(rng), any(rng), any(rng)},
            {texel(rng), texel(rng), texel(rng), 0},    {2 * texel(rng), 2 * texel(rng), 0, 0}};
    frames.push_back(f);
  }
  harness::Kernel kernel(HELPERS, shaders::bvh);
  kernel.storage(17, frames);
  auto out = kernel.run<Vec4>(frames.size());
  ASSERT_EQ(out.size(), frames.size());
  expect_vec(out[0], {0, 0, 1}, 1e-6, "flat texel");
  expect_vec(out[1], unit({1, 0, 1}), 1e-6, "tilted toward u");
  expect_vec(out[2], unit({1, 0, 1}), 1e-6, "swapped edges");
  EXPECT_EQ(out[3], (Vec4{0, 0, 1, 0}));
  expect_vec(out[4], unit({0.25, 0.5, 1}), 1e-6, "uneven edges");
  for (std::size_t i = 0; i < frames.size(); ++i)
    expect_vec(out[i], reference_perturb(frames[i]), 2e-4, "random frame");
}

constexpr const char* COVERAGE = R"wgsl(
struct Query { uv: vec2f, material: u32, instance: u32, wrap: vec2f, pad: vec2f }
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@group(0) @binding(17) var<storage, read> queries: array<Query>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&queries)) {
    return;
  }
  let q = queries[id.x];
  let inst = instances[q.instance];
  let uv = hit_uv(Hit(true, 1.0, q.instance, 0u, q.uv), inst);
  out[2u * id.x] = vec4f(surface_alpha(q.material, q.uv, 1.0), uv, 0.0);
  let mapped = map_uv(q.material, SLOT_NORMAL, q.uv);
  out[2u * id.x + 1u] = vec4f(mapped, wrap_axis(q.wrap.x, q.wrap.y), 0.0);
}
)wgsl";

struct Query {
  float uv[2];
  std::uint32_t material, instance;
  float wrap[2], pad[2];  // a coordinate and a wrap mode for wrap_axis
};
static_assert(sizeof(Query) == 32);

TEST(Surface, AlphaMapCoordinatesAndHitUvs) {
  Fixture f;
  GpuMaterial opaque = test::test_material();  // neither transparent nor alpha-tested: 1
  opaque.opacity = 0.3f;                       // whatever its maps say
  opaque.alpha_map = 1;
  GpuMaterial clear = opaque;
  clear.transparent = 1;
  clear.alpha_map = -1;
  GpuMaterial base_mapped = clear;
  base_mapped.base_map = 0;
  GpuMaterial alpha_mapped = clear;
  alpha_mapped.alpha_map = 1;
  alpha_mapped.uv[8] = {2, 0, 0.1f, 0};  // the normal slot's rows: repeat along u,
  alpha_mapped.uv[9] = {0, -1, 0, 2};    // mirrored repeat along v
  GpuMaterial at_cutoff = test::test_material();
  at_cutoff.opacity = 0.5f;
  at_cutoff.alpha_cutoff = 0.5f;
  GpuMaterial below_cutoff = at_cutoff;
  below_cutoff.opacity = 0.49f;
  f.materials = {opaque, clear, base_mapped, alpha_mapped, at_cutoff, below_cutoff};

  std::vector<Query> queries;
  // One wrap case per material; the hit uvs come from the moved instance, which has uvs,
  // or for material 1 from the one without.
  const std::array<float, 2> wraps[] = {{-0.25f, 0}, {1.25f, 2}, {1.5f, 1},
                                        {-0.5f, 1},  {3.3f, 2},  {7.0f, 0}};
  for (std::uint32_t m = 0; m < f.materials.size(); ++m)
    queries.push_back({{0.7f, 0.4f}, m, m == 1 ? 2u : 1u, {wraps[m][0], wraps[m][1]}, {}});
  harness::Kernel kernel(COVERAGE, shaders::bvh);
  for (bool see_through : {true, false}) {
    SCOPED_TRACE(see_through ? "see-through compiled in" : "see-through compiled out");
    bind_scene(kernel.constant("WITH_SEE_THROUGH", see_through ? 1 : 0), f, f.instances)
        .storage(17, queries);
    auto out = kernel.run<Vec4>(2 * queries.size());
    ASSERT_EQ(out.size(), 2 * queries.size());
    const double tol = 1.5 / 255;
    EXPECT_EQ(out[0][0], 1.0f);                                              // opaque
    EXPECT_FLOAT_EQ(out[2][0], 0.3f);                                        // transparent
    EXPECT_NEAR(out[4][0], 0.3 * COLOUR[3] / 255.0, tol);                    // base colour alpha
    EXPECT_NEAR(out[6][0], see_through ? 0.3 * DATA[1] / 255.0 : 0.3, tol);  // alpha map
    EXPECT_EQ(out[8][0], 1.0f);                                              // 0.5 >= 0.5
    EXPECT_EQ(out[10][0], 0.0f);                                             // 0.49 < 0.5
    // Hit uvs: triangle 0's vertex uvs blended by the barycentrics; none without uvs.
    EXPECT_NEAR(out[0][1], 0.7f, 1e-6f);
    EXPECT_NEAR(out[0][2], 0.4f, 1e-6f);
    EXPECT_EQ(out[2][1], 0.0f);
    EXPECT_EQ(out[2][2], 0.0f);
    // Map coordinates: identity and repeat keep (0.7, 0.4); 2 * 0.7 + 0.1 = 1.5 repeats to
    // 0.5 and -0.4 mirrors to 0.4.
    EXPECT_NEAR(out[1][0], 0.7f, 1e-6f);
    EXPECT_NEAR(out[1][1], 0.4f, 1e-6f);
    EXPECT_NEAR(out[7][0], 0.5f, 1e-6f);
    EXPECT_NEAR(out[7][1], 0.4f, 1e-6f);
    // Wrap modes: repeat -0.25 -> 0.75; mirror 1.25 -> 0.75; clamp 1.5 and -0.5 half a
    // texel inside; mirror 3.3 -> 0.7; repeat 7 -> 0.
    const float expected_wrap[] = {0.75f, 0.75f, 1 - 0.5f / 1024, 0.5f / 1024, 0.7f, 0.0f};
    for (std::size_t m = 0; m < std::size(expected_wrap); ++m)
      EXPECT_NEAR(out[2 * m + 1][2], expected_wrap[m], 1e-6f) << "wrap " << m;
  }
}

constexpr const char* TRANSFORMS = R"wgsl(
struct Transform { inst: Instance, x: vec4f }
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@group(0) @binding(17) var<storage, read> transforms: array<Transform>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&transforms)) {
    return;
  }
  let t = transforms[id.x];
  out[2u * id.x] = vec4f(world_normal(t.inst, t.x.xyz), 0.0);
  out[2u * id.x + 1u] = vec4f(world_direction(t.inst, t.x.xyz), 0.0);
}
)wgsl";

struct Transform {
  GpuInstance inst;
  Vec4 x;
};
static_assert(sizeof(Transform) == 80);

// world_normal is the transpose of the world-to-object rows; world_direction their inverse,
// so that the rows take it back to the object-space vector.
TEST(Surface, InstanceTransformsInvertTheWorldToObjectRows) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> any(-2, 2);
  std::vector<Transform> transforms;
  for (int i = 0; i < 64; ++i) {
    Transform t;
    for (auto& row : t.inst.to_object) row = {any(rng), any(rng), any(rng), any(rng)};
    t.x = {any(rng), any(rng), any(rng), 0};
    transforms.push_back(t);
  }
  harness::Kernel kernel(TRANSFORMS, shaders::bvh);
  kernel.storage(17, transforms);
  auto out = kernel.run<Vec4>(2 * transforms.size());
  ASSERT_EQ(out.size(), 2 * transforms.size());
  for (std::size_t i = 0; i < transforms.size(); ++i) {
    const auto& rows = transforms[i].inst.to_object;
    const auto& x = transforms[i].x;
    const double det = dot(d3(rows[0]), cross(d3(rows[1]), d3(rows[2])));
    if (std::abs(det) < 0.1) continue;  // nearly singular: inversion loses the digits
    SCOPED_TRACE(testing::Message() << "transform " << i);
    D3 normal{}, back{};
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) {
        normal[k] += double{x[r]} * rows[r][k];
        back[r] += double{rows[r][k]} * out[2 * i + 1][k];
      }
    expect_vec(out[2 * i], normal, 1e-5, "world_normal");
    expect_vec({float(back[0]), float(back[1]), float(back[2]), 0}, d3(x), 1e-4, "world_direction");
  }
}

}  // namespace
}  // namespace quorrin
