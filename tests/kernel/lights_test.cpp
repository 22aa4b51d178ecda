// Light sampling on the device: every sampler's empirical density against the pdf it
// returns (a region's solid angle is the mean of 1/pdf over the samples that land in it),
// the pdfs that rays finding the same lights compute, and lamp attenuation by hand.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "factories.h"
#include "shaders/shaders.h"
#include "solid_angle.h"
#include "support/harness.h"

namespace quorrin {
namespace {

using upload::GpuCamera;
using upload::GpuMaterial;
using Lamp = upload::GpuLight;
using Vec4 = std::array<float, 4>;
constexpr float PI = 3.14159265358979f;

// Uniform numbers with the 24 bits the kernel's generators give.
std::vector<Vec4> uniforms(std::uint32_t seed, int count) {
  std::mt19937 rng(seed);
  auto u = [&] { return static_cast<float>(rng() >> 8) * 0x1p-24f; };
  std::vector<Vec4> out(count);
  for (auto& v : out) v = {u(), u(), u(), u()};
  return out;
}

TEST(Lights, SkySamplesFollowTheirPdf) {
  // A 16 × 8 grid of uneven weights, the sky turned by 0.7 radians.
  const std::uint32_t cols = 16, rows = 8;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> weight(0.25, 1.0);
  std::vector<double> weights(cols * rows);
  for (auto& w : weights) w = weight(rng);
  GpuCamera cam = test::test_camera();
  cam.sky_columns = cols;
  cam.sky_rows = rows;
  cam.sky_rotation = 0.7f;
  auto samples = uniforms(1, 1 << 18);

  harness::Kernel kernel(R"wgsl(
    @group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
    @group(0) @binding(17) var<storage, read> u: array<vec4f>;
    @compute @workgroup_size(64) fn test(@builtin(global_invocation_id) g: vec3u) {
      if (g.x >= arrayLength(&u)) { return; }
      let s = sample_env(u[g.x].x, u[g.x].y, u[g.x].z);
      out[2u * g.x] = s;
      out[2u * g.x + 1u] = vec4f(env_pdf(s.xyz), 0.0, 0.0, 0.0);
    })wgsl",
                         shaders::bvh);
  kernel.uniform(upload::BINDING_CAMERA, cam)
      .storage(upload::BINDING_SKY_CELLS, test::alias_cells(weights))
      .storage(17, samples);
  auto out = kernel.run<Vec4>(2 * samples.size());

  // Regions: 4 bands of height times 8 sectors of azimuth, fixed in the world.
  std::array<double, 32> inverse_sum{};
  int agree = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Vec4& s = out[2 * i];
    ASSERT_GT(s[3], 0.0f);
    // Near the poles the ray's cos e (from the height) loses precision; elsewhere they agree.
    if (std::abs(s[1]) > 0.999f || std::abs(out[2 * i + 1][0] - s[3]) <= 1e-3f * s[3]) ++agree;
    int band = std::min(3, static_cast<int>((s[1] + 1.0f) * 2.0f));
    float phi = std::atan2(s[2], s[0]) + PI;
    int sector = std::min(7, static_cast<int>(phi / (2 * PI) * 8));
    inverse_sum[band * 8 + sector] += 1.0 / s[3];
  }
  // A ray's own pdf differs only for samples on a cell's edge.
  EXPECT_GE(agree, static_cast<int>(samples.size() - samples.size() / 1000));
  const double region = 2 * PI / 8 * 0.5;  // Δφ × Δy
  for (double sum : inverse_sum) EXPECT_NEAR(sum / samples.size(), region, 0.06 * region);
}

TEST(Lights, SkyCoordinatesTurnWithTheSky) {
  struct Case {
    std::array<float, 4> dir;  // xyz, w = rotation
    float u, v;
  };
  const Case cases[] = {
      {{1, 0, 0, 0}, 0.5f, 0.5f},        // azimuth 0 is the middle of the picture
      {{1, 0, 0, PI / 2}, 0.75f, 0.5f},  // turned a quarter
      {{0, 0, 1, 0}, 0.75f, 0.5f},      {{0, -1, 0, 0}, 0.5f, 0.0f},  // straight down: row 0
      {{0, 1, 0, 0.3f}, 0.5f, 1.0f},                                  // straight up
  };
  for (const Case& c : cases) {
    GpuCamera cam = test::test_camera();
    cam.sky_rotation = c.dir[3];
    std::vector<Vec4> dirs{{c.dir[0], c.dir[1], c.dir[2], 0}};
    harness::Kernel kernel(R"wgsl(
      @group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
      @group(0) @binding(17) var<storage, read> dirs: array<vec4f>;
      @compute @workgroup_size(64) fn test(@builtin(global_invocation_id) g: vec3u) {
        if (g.x >= arrayLength(&dirs)) { return; }
        let uv = sky_uv(dirs[g.x].xyz);
        out[g.x] = vec4f(uv, length(sky_direction(uv) - dirs[g.x].xyz), 0.0);
      })wgsl",
                           shaders::bvh);
    kernel.uniform(upload::BINDING_CAMERA, cam).storage(17, dirs);
    auto out = kernel.run<Vec4>(1);
    EXPECT_NEAR(out[0][1], c.v, 1e-5f);
    if (std::abs(c.dir[1]) < 0.5f) {
      EXPECT_NEAR(out[0][0], c.u, 1e-5f);  // azimuth is defined off the poles only
    }
    EXPECT_LT(out[0][2], 1e-5f);  // the mapping goes back to the same direction
  }
}

// A rect lamp above the origin, turned about the vertical, shining down.
Lamp rect_lamp() {
  const float a = 0.4f;
  Lamp lamp;
  lamp.radiance = {2, 3, 4};
  lamp.kind = 3;
  lamp.position = {0.3f, 2.0f, -0.2f};
  lamp.direction = {0, -1, 0};
  lamp.half_width = {0.6f * std::cos(a), 0, 0.6f * std::sin(a)};
  lamp.seen = 1;
  lamp.half_height = {-0.4f * std::sin(a), 0, 0.4f * std::cos(a)};
  lamp.area = 4 * 0.6f * 0.4f;
  return lamp;
}

TEST(Lights, RectSamplesFollowTheirPdfAndRaysFindTheSamePdf) {
  Lamp lamp = rect_lamp();
  GpuCamera cam = test::test_camera();
  cam.lamps = 1;
  cam.rect_lamps = 1;
  auto samples = uniforms(2, 1 << 14);
  harness::Kernel kernel(R"wgsl(
    @group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
    @group(0) @binding(17) var<storage, read> u: array<vec4f>;
    @compute @workgroup_size(64) fn test(@builtin(global_invocation_id) g: vec3u) {
      if (g.x >= arrayLength(&u)) { return; }
      let o = vec3f(0.0);
      let r = lamp_ray(lights[0], o, o, u[g.x].x, u[g.x].y);
      let h = hit_rect(o, r.l, 1e30, true);
      out[3u * g.x] = vec4f(r.l, r.pdf);
      out[3u * g.x + 1u] = vec4f(r.incoming, r.dist);
      out[3u * g.x + 2u] = vec4f(select(0.0, 1.0, h.found), h.t, h.pdf, h.radiance.g);
    })wgsl",
                         shaders::bvh);
  kernel.uniform(upload::BINDING_CAMERA, cam)
      .storage(upload::BINDING_LIGHTS, std::vector{lamp})
      .storage(17, samples);
  auto out = kernel.run<Vec4>(3 * samples.size());

  // Quarters of the rect, by the side of each half axis the point lies on.
  std::array<double, 4> inverse_sum{};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Vec4 &r = out[3 * i], &light = out[3 * i + 1], &h = out[3 * i + 2];
    SCOPED_TRACE(testing::Message() << "sample " << i);
    ASSERT_GT(r[3], 0.0f);
    ASSERT_EQ(h[0], 1.0f);
    EXPECT_NEAR(h[2], r[3], 2e-3f * r[3]);
    EXPECT_NEAR(h[1] * 0.999f, light[3], 1e-4f);
    EXPECT_NEAR(light[0] * r[3], 2.0f, 1e-3f);  // radiance over pdf
    EXPECT_EQ(h[3], 3.0f);
    // The quarter the ray found, by the sides of the half axes where it met the rect.
    double q[3];
    for (int k = 0; k < 3; ++k) q[k] = r[k] * h[1] - lamp.position[k];
    bool right = q[0] * lamp.half_width[0] + q[2] * lamp.half_width[2] >= 0;
    bool up = q[0] * lamp.half_height[0] + q[2] * lamp.half_height[2] >= 0;
    inverse_sum[right + 2 * up] += 1.0 / r[3];
  }
  for (int q = 0; q < 4; ++q) {
    float sx = q & 1 ? 1.0f : -1.0f, sy = q & 2 ? 1.0f : -1.0f;
    auto corner = [&](float a, float b) {
      return test::Vec3{lamp.position[0] + lamp.half_width[0] * a + lamp.half_height[0] * b, 2.0f,
                        lamp.position[2] + lamp.half_width[2] * a + lamp.half_height[2] * b};
    };
    double expected = test::quad_solid_angle({0, 0, 0}, corner(0, 0), corner(sx, 0), corner(sx, sy),
                                             corner(0, sy));
    EXPECT_NEAR(inverse_sum[q] / samples.size(), expected, 0.05 * expected);
  }
}

TEST(Lights, RectLampsAreMetFromTheirFrontOnly) {
  auto lamp = [](float green, float height, float facing, float seen) {
    Lamp l = rect_lamp();
    l.radiance[1] = green;
    l.position[1] = height;
    l.direction[1] = facing;
    l.seen = seen;
    return l;
  };
  struct Case {
    std::vector<Lamp> lamps;
    bool camera;
    float green;  // of the rect found; 0 for none
  };
  const Case cases[] = {
      {{lamp(3, 2, -1, 1)}, true, 3},
      {{lamp(3, 2, -1, 0)}, true, 0},                      // hidden from camera rays
      {{lamp(3, 2, -1, 0)}, false, 3},                     // but not from the others
      {{lamp(3, 2, 1, 1)}, false, 0},                      // seen from behind
      {{lamp(5, 1, 1, 1), lamp(3, 2, -1, 1)}, false, 3},   // a nearer back lets the ray on
      {{lamp(3, 2, -1, 1), lamp(7, 2, -1, 1)}, false, 3},  // a tie keeps the earlier one
      {{lamp(3, 2, -1, 1), lamp(7, 1.5f, -1, 1)}, false, 7},
  };
  for (const Case& c : cases) {
    GpuCamera cam = test::test_camera();
    cam.lamps = cam.rect_lamps = static_cast<std::uint32_t>(c.lamps.size());
    harness::Kernel kernel(R"wgsl(
      @group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
      @group(0) @binding(17) var<storage, read> flags: array<u32>;
      @compute @workgroup_size(64) fn test(@builtin(global_invocation_id) g: vec3u) {
        if (g.x >= arrayLength(&out)) { return; }
        let rd = vec3f(0.3, 2.0, -0.2);  // toward the first rect's centre
        let h = hit_rect(vec3f(0.0), rd, 1e30, flags[0] != 0u);
        out[g.x] = vec4f(select(0.0, 1.0, h.found), h.t, h.radiance.g, h.pdf);
      })wgsl",
                           shaders::bvh);
    std::vector<std::uint32_t> flags{c.camera ? 1u : 0u};
    kernel.uniform(upload::BINDING_CAMERA, cam)
        .storage(upload::BINDING_LIGHTS, c.lamps)
        .storage(17, flags);
    auto out = kernel.run<Vec4>(1);
    EXPECT_EQ(out[0][0], c.green > 0 ? 1.0f : 0.0f);
    EXPECT_EQ(out[0][2], c.green);
    if (c.green == 3) {
      // t in units of the direction's length; pdf = t² |rd|² / (cos × area) with |rd| folded in.
      const float len2 = 0.09f + 4.0f + 0.04f, cos_l = 2.0f / std::sqrt(len2);
      EXPECT_NEAR(out[0][1], 1.0f, 1e-6f);
      EXPECT_NEAR(out[0][3], 1.0f / (cos_l * std::sqrt(len2) * 0.96f), 1e-4f);
    }
  }
}

// Three emissive triangles of uneven brightness and size behind one lamp record.
struct Emitters {
  std::vector<Lamp> lights;
  std::vector<GpuMaterial> materials;
  std::vector<std::array<test::Vec3, 3>> corners;
  double total = 0;
};

Emitters emitters() {
  Emitters e;
  e.corners = {{{{-1, 1, -1}, {1, 1.5f, -1}, {0, 1.2f, 1}}},
               {{{2, 0, 2}, {2, 1, 2.5f}, {2.5f, 0.3f, 3}}},
               {{{-2, -1, 0}, {-2, -1.2f, 1}, {-3, -0.5f, 0.5f}}}};
  const std::array<float, 3> brightness = {1.0f, 4.0f, 0.5f};
  std::vector<double> weights;
  e.lights.push_back({});  // a lamp record before the emitters
  for (int i = 0; i < 3; ++i) {
    GpuMaterial m = test::test_material();
    m.emissive = {1, 0.5f, 0.25f};
    m.emissive_intensity = brightness[i];
    e.materials.push_back(m);
    auto [a, b, c] = e.corners[i];
    test::Vec3 ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ac{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    auto cr = test::cross(ab, ac);
    double area = 0.5 * std::sqrt(test::dot(cr, cr));
    double lum = (0.2126 + 0.7152 * 0.5 + 0.0722 * 0.25) * brightness[i];
    weights.push_back(area * lum);
    e.total += area * lum;
  }
  auto cells = test::alias_cells(weights);
  for (int i = 0; i < 3; ++i) {
    auto [a, b, c] = e.corners[i];
    upload::GpuEmitter emitter;
    emitter.a = a;
    emitter.keep = cells[i].keep;
    emitter.b = b;
    emitter.other = static_cast<float>(cells[i].other);
    emitter.c = c;
    emitter.material = static_cast<float>(i);
    e.lights.push_back(test::light_of(emitter));
  }
  return e;
}

TEST(Lights, EmitterSamplesFollowTheirPdfAndRaysFindTheSamePdf) {
  Emitters e = emitters();
  GpuCamera cam = test::test_camera();
  cam.lamps = 1;
  cam.emitters = 3;
  cam.emitter_weight = static_cast<float>(e.total);
  auto samples = uniforms(3, 1 << 16);
  // The kernel finds which triangle the sample lies on, and asks emitter_pdf as a ray that
  // met it would.
  harness::Kernel kernel(R"wgsl(
    @group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
    @group(0) @binding(17) var<storage, read> u: array<vec4f>;
    @compute @workgroup_size(64) fn test(@builtin(global_invocation_id) g: vec3u) {
      if (g.x >= arrayLength(&u)) { return; }
      let o = vec3f(0.0);
      let r = emitter_ray(o, u[g.x].z, u[g.x].x, u[g.x].y);
      var which = -1.0;
      var ray_pdf = 0.0;
      var t = 0.0;
      for (var i = 0u; i < 3u; i++) {
        let e = emitter_at(1u + i);
        let tri = Tri(e.a, 0u, e.b - e.a, 0u, e.c - e.a, 0u);
        let h = tri_hit(tri, o, r.l, 1e30);
        if (h.x < FAR) {
          var s: Surface;
          let m = materials[i];
          s.emit_weight = luminance(max(m.emissive * m.emissive_intensity, vec3f(0.0)));
          s.geometric = normalize(cross(tri.e1, tri.e2));
          which = f32(i);
          t = h.x;
          ray_pdf = emitter_pdf(s, r.l, h.x);
        }
      }
      out[2u * g.x] = vec4f(r.incoming, r.pdf);
      out[2u * g.x + 1u] = vec4f(which, t, ray_pdf, r.dist);
    })wgsl",
                         shaders::bvh);
  // The second triangle's emissive map is black: it still is chosen as often, by its
  // weight without the map, and then brings nothing.
  e.materials[1].emissive_map = 0;
  harness::Image map;
  map.layers = 1;
  map.srgb = true;
  map.texels.resize(4);
  kernel.uniform(upload::BINDING_CAMERA, cam)
      .storage(upload::BINDING_MATERIALS, e.materials)
      .storage(upload::BINDING_LIGHTS, e.lights)
      .storage(17, samples)
      .texture(upload::BINDING_COLOUR_MAPS, map)
      .sampler(upload::BINDING_SAMPLER);
  auto out = kernel.run<Vec4>(2 * samples.size());

  std::array<double, 3> inverse_sum{};
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const Vec4 &r = out[2 * i], &ray = out[2 * i + 1];
    SCOPED_TRACE(testing::Message() << "sample " << i);
    ASSERT_GT(r[3], 0.0f);
    ASSERT_GE(ray[0], 0.0f);
    EXPECT_NEAR(ray[2], r[3], 2e-3f * r[3]);
    EXPECT_NEAR(ray[1] * 0.999f, ray[3], 1e-4f * ray[1]);
    const int which = static_cast<int>(ray[0]);
    const float bright = which == 1 ? 0.0f : e.materials[which].emissive_intensity;
    EXPECT_NEAR(r[0] * r[3], bright, 1e-3f * bright);  // emitted radiance over pdf
    inverse_sum[static_cast<int>(ray[0])] += 1.0 / r[3];
  }
  for (int i = 0; i < 3; ++i) {
    auto [a, b, c] = e.corners[i];
    double expected = test::triangle_solid_angle({0, 0, 0}, a, b, c);
    EXPECT_NEAR(inverse_sum[i] / samples.size(), expected, 0.03 * expected) << "triangle " << i;
  }
}

TEST(Lights, LampsAttenuateAsTheHostShades) {
  auto point = [](float decay, float range) {
    Lamp l;
    l.radiance = {8, 8, 8};
    l.kind = 1;
    l.range = range;
    l.decay = decay;
    return l;
  };
  auto spot = [](float cos_outer, float cos_inner) {
    Lamp l;
    l.radiance = {8, 8, 8};
    l.kind = 2;
    l.direction = {0, -2, 0};  // the kernel normalises it
    l.cos_outer = cos_outer;
    l.cos_inner = cos_inner;
    return l;
  };
  Lamp sun;
  sun.radiance = {8, 8, 8};
  sun.direction = {0, -3, 4};
  auto below = [](float cos_angle) {  // a point 1 away, at that angle from straight down
    return Vec4{std::sqrt(1 - cos_angle * cos_angle), -cos_angle, 0, 0};
  };
  struct Case {
    Lamp lamp;
    Vec4 p;
    float incoming;
  };
  const Case cases[] = {
      {point(2, 0), {0, -2, 0, 0}, 2},                 // 8 / 2²
      {point(0, 0), {0, -5, 0, 0}, 8},                 // no decay
      {point(1, 0), {0, -4, 0, 0}, 2},                 // 8 / 4
      {point(2, 0), {0, -0.05f, 0, 0}, 800},           // 8 / max(0.0025, 0.01)
      {point(0, 10), {0, -10, 0, 0}, 0},               // at the range
      {point(0, 10), {0, -5, 0, 0}, 8 * 0.87890625f},  // (1 − 0.5⁴)²
      {spot(0.8f, 0.9f), below(0.85f), 4},             // half-way: smoothstep 0.5
      {spot(0.8f, 0.9f), below(0.79f), 0},
      {spot(0.8f, 0.9f), below(0.95f), 8},
      {spot(0.9f, 0.9f), below(0.95f), 8},   // a hard edge: full inside
      {spot(0.9f, 0.9f), below(0.85f), 0},   // and nothing outside
      {spot(1.0f, 1.0f), {0, -1, 0, 0}, 0},  // nothing exactly on the edge
      {sun, {5, 5, 5, 0}, 8},
  };
  std::vector<Lamp> lamps;
  std::vector<Vec4> points;
  for (const Case& c : cases) {
    lamps.push_back(c.lamp);
    points.push_back(c.p);
  }
  harness::Kernel kernel(R"wgsl(
    @group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
    @group(0) @binding(17) var<storage, read> points: array<vec4f>;
    @compute @workgroup_size(64) fn test(@builtin(global_invocation_id) g: vec3u) {
      if (g.x >= arrayLength(&points)) { return; }
      let p = points[g.x].xyz;
      let r = lamp_ray(lights[g.x], p, p, 0.5, 0.5);
      out[2u * g.x] = vec4f(r.incoming, r.pdf);
      out[2u * g.x + 1u] = vec4f(r.l, r.dist);
    })wgsl",
                         shaders::bvh);
  kernel.storage(upload::BINDING_LIGHTS, lamps).storage(17, points);
  auto out = kernel.run<Vec4>(2 * lamps.size());
  for (std::size_t i = 0; i < lamps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_NEAR(out[2 * i][0], cases[i].incoming, 1e-4f * std::max(1.0f, cases[i].incoming));
    EXPECT_EQ(out[2 * i][3], 0.0f);  // no pdf for lamps without area
  }
  // The sun's direction is normalised and turned toward the light; it is never cut short.
  const Vec4& sun_ray = out[2 * (lamps.size() - 1) + 1];
  EXPECT_NEAR(sun_ray[1], 0.6f, 1e-6f);
  EXPECT_NEAR(sun_ray[2], -0.8f, 1e-6f);
  EXPECT_EQ(sun_ray[3], 1e30f);
}

}  // namespace
}  // namespace quorrin
