// The scattering model on the device: its closed forms against the CPU reference, the
// dielectric interface, and the physics its sampling must obey (the sampled density is the
// pdf, sampling agrees with evaluation, a white diffuse surface reflects all it receives).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "brdf_reference.h"
#include "harness/harness.h"
#include "shaders/shaders.h"
#include "statistics.h"
#include "test_surface.h"

namespace quorrin {
namespace {

using test::TestMaterial;
using test::V3;
using Vec4f = std::array<float, 4>;

// A material seen along v (and lit along l where a test needs one).
struct Case {
  TestMaterial m;
  Vec4f v{0, 0, 1, 0};
  Vec4f l{0, 0, 1, 0};
};
static_assert(sizeof(Case) == 96);

constexpr const char* CASES_WGSL = R"wgsl(
struct Case { m: TestMaterial, v: vec4f, l: vec4f }
@group(0) @binding(17) var<storage, read> cases: array<Case>;
)wgsl";

std::string kernel_text(const char* entry) {
  return std::string(test::TEST_SURFACE_WGSL) + CASES_WGSL + entry;
}

Vec4f direction(double theta_degrees, double phi_degrees = 0) {
  const double t = theta_degrees * test::REF_PI / 180, p = phi_degrees * test::REF_PI / 180;
  return {static_cast<float>(std::sin(t) * std::cos(p)), static_cast<float>(std::sin(t) * std::sin(p)),
          static_cast<float>(std::cos(t)), 0};
}

V3 v3(const Vec4f& d) { return {d[0], d[1], d[2]}; }

TestMaterial material(std::array<float, 3> base, float roughness, float metalness) {
  TestMaterial m;
  m.base = base;
  m.roughness = roughness;
  m.metalness = metalness;
  return m;
}

// ---- Closed forms ----

constexpr const char* TERMS = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&cases)) {
    return;
  }
  let s = test_surface(cases[id.x].m);
  let v = cases[id.x].v.xyz;
  let l = cases[id.x].l.xyz;
  let h = normalize(v + l);
  let alpha = s.roughness * s.roughness;
  out[4u * id.x] = vec4f(eval_brdf(s, v, l), bsdf_pdf(s, v, l));
  out[4u * id.x + 1u] = vec4f(spec_probability(s, v), coat_through(s, v), coat_brdf(s, v, l), coat_pdf(s, v, l));
  out[4u * id.x + 2u] = vec4f(specular_f0(s), specular_f90(s).x);
  out[4u * id.x + 3u] = vec4f(diffuse_share(s, dot(v, h)), ggx_d(max(h.z, 0.0), alpha),
                              smith_g1(max(v.z, 1e-4), alpha), smith_g2(l.z, max(v.z, 1e-4), alpha));
}
)wgsl";

void expect_close(double gpu, double ref, const char* what) {
  EXPECT_NEAR(gpu, ref, 2e-4 * std::abs(ref) + 1e-6) << what;
}

TEST(Scatter, TermsMatchTheReferenceModel) {
  std::vector<TestMaterial> materials;
  materials.push_back(material({0.8f, 0.8f, 0.8f}, 0.5f, 0));     // plain dielectric
  materials.push_back(material({1.0f, 0.78f, 0.34f}, 0.3f, 1));   // gold
  TestMaterial no_specular = material({0.5f, 0.2f, 0.1f}, 0.7f, 0);
  no_specular.specular = 0;
  materials.push_back(no_specular);
  TestMaterial capped = material({0.3f, 0.3f, 0.3f}, 0.6f, 0);  // F0 0.25 x tint 5: capped at 1
  capped.ior = 3;
  capped.tint = {5, 5, 5};
  materials.push_back(capped);
  TestMaterial tinted = material({0.2f, 0.5f, 0.9f}, 0.8f, 0.2f);
  tinted.tint = {1, 0.5f, 0.2f};
  tinted.specular = 0.5f;
  tinted.ior = 1.45f;
  materials.push_back(tinted);
  TestMaterial coated = material({0.9f, 0.1f, 0.1f}, 0.4f, 0.5f);
  coated.transmission = 0.5f;
  coated.coat = 1;
  coated.coat_roughness = 0.3f;
  materials.push_back(coated);

  const Vec4f views[] = {direction(0), direction(45), direction(80)};
  const Vec4f lights[] = {direction(0), direction(30, 180), direction(60, 45), direction(89, 10),
                          direction(120, 0)};
  std::vector<Case> cases;
  for (const auto& m : materials)
    for (const auto& v : views)
      for (const auto& l : lights) cases.push_back({m, v, l});
  harness::Kernel kernel(kernel_text(TERMS), shaders::bvh);
  kernel.storage(17, cases);
  auto out = kernel.run<Vec4f>(4 * cases.size());
  ASSERT_EQ(out.size(), 4 * cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto ref = cases[i].m.reference();
    const V3 v = v3(cases[i].v), l = v3(cases[i].l), h = test::normalized(v + l);
    const double alpha = ref.roughness * ref.roughness, nv = std::max(v.z, 1e-4);
    SCOPED_TRACE(testing::Message() << "case " << i);
    const V3 f = test::ref_eval_brdf(ref, v, l);
    expect_close(out[4 * i][0], f.x, "eval_brdf red");
    expect_close(out[4 * i][1], f.y, "eval_brdf green");
    expect_close(out[4 * i][2], f.z, "eval_brdf blue");
    expect_close(out[4 * i][3], test::ref_bsdf_pdf(ref, v, l), "bsdf_pdf");
    expect_close(out[4 * i + 1][0], test::ref_spec_probability(ref, v), "spec_probability");
    expect_close(out[4 * i + 1][1], test::ref_coat_through(ref, v), "coat_through");
    const V3 f0 = test::ref_f0(ref);
    expect_close(out[4 * i + 2][0], f0.x, "specular_f0 red");
    expect_close(out[4 * i + 2][2], f0.z, "specular_f0 blue");
    expect_close(out[4 * i + 2][3], test::ref_f90(ref), "specular_f90");
    const V3 share = test::schlick(test::ref_tint(ref), {ref.specular, ref.specular, ref.specular},
                                   test::dot(v, h));
    expect_close(out[4 * i + 3][0], 1 - std::max({share.x, share.y, share.z}), "diffuse_share");
    expect_close(out[4 * i + 3][1], test::ref_ggx_d(std::max(h.z, 0.0), alpha), "ggx_d");
    expect_close(out[4 * i + 3][2], test::ref_g1(nv, alpha), "smith_g1");
    if (l.z > 0) expect_close(out[4 * i + 3][3], test::ref_g2(l.z, nv, alpha), "smith_g2");
  }

  // The edge cases in plain numbers: a metal reflects with f0 = base and f90 = 1 and has no
  // diffuse; specular 0 never samples the specular lobe and leaves the diffuse all the
  // light; the tinted reflectance is capped at 1; at normal incidence a full coat takes 4 %.
  const std::size_t per_material = std::size(views) * std::size(lights);
  const std::size_t gold = per_material, plain_view_down = 2 * per_material,
                    cap = 3 * per_material, coat_view_down = 5 * per_material;
  EXPECT_FLOAT_EQ(out[4 * gold + 2][1], 0.78f);
  EXPECT_FLOAT_EQ(out[4 * gold + 2][3], 1.0f);
  EXPECT_EQ(out[4 * plain_view_down + 1][0], 0.0f);
  EXPECT_EQ(out[4 * plain_view_down + 3][0], 1.0f);
  EXPECT_FLOAT_EQ(out[4 * cap + 2][0], 1.0f);
  EXPECT_NEAR(out[4 * coat_view_down + 1][1], 0.96f, 1e-6f);
  for (std::size_t k = 0; k < per_material; ++k) {
    // Below the surface: no pdf and no reflection, with or without a coat.
    if (cases[k].l[2] > 0) continue;
    for (std::size_t m = 0; m < materials.size(); ++m) {
      EXPECT_EQ(out[4 * (m * per_material + k)][3], 0.0f) << "material " << m;
      EXPECT_EQ(out[4 * (m * per_material + k)][0], 0.0f) << "material " << m;
    }
  }
}

constexpr const char* SCALARS = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@group(0) @binding(17) var<storage, read> inputs: array<vec4f>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&inputs)) {
    return;
  }
  let x = inputs[id.x];
  out[2u * id.x] = vec4f(fresnel_dielectric(x.x, x.y), dielectric_f0(x.z), 0.0, 0.0);
  out[2u * id.x + 1u] = vec4f(offset_origin(x.xyz, normalize(vec3f(1.0, -2.0, 2.0))), 0.0);
}
)wgsl";

TEST(Scatter, DielectricFresnelAndRayOffsets) {
  const std::vector<Vec4f> inputs{{1.0f, 1 / 1.5f, 1.5f, 0},  {0.9f, 1 / 1.5f, 3.0f, 0},
                                  {0.3f, 1 / 1.5f, 1.0f, 0},  {0.0f, 1 / 1.5f, 2.0f, 0},
                                  {1.0f, 1.5f, -200.0f, 0},   {0.76f, 1.5f, 50.0f, 0},
                                  {0.74f, 1.5f, 0.5f, 0},     {0.2f, 1.5f, 1.5f, 0}};
  harness::Kernel kernel(SCALARS, shaders::bvh);
  kernel.storage(17, inputs);
  auto out = kernel.run<Vec4f>(2 * inputs.size());
  ASSERT_EQ(out.size(), 2 * inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& x = inputs[i];
    SCOPED_TRACE(testing::Message() << "input " << i);
    expect_close(out[2 * i][0], test::ref_fresnel_dielectric(x[0], x[1]), "fresnel_dielectric");
    expect_close(out[2 * i][1], std::pow((x[2] - 1.0) / (x[2] + 1.0), 2), "dielectric_f0");
    const double lift = 1e-4 * std::max({1.0, std::abs(double{x[0]}), std::abs(double{x[1]}),
                                         std::abs(double{x[2]})});
    const double n[3] = {1.0 / 3, -2.0 / 3, 2.0 / 3};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[2 * i + 1][k], x[k] + n[k] * lift, 1e-6 * (1 + std::abs(x[k])));
  }
  EXPECT_NEAR(out[0][0], 0.04f, 1e-6f);    // normal incidence into glass
  EXPECT_NEAR(out[0][1], 0.04f, 1e-6f);    // F0 of ior 1.5
  EXPECT_LT(out[10][0], 1.0f);             // leaving glass at cos 0.76: some light leaves
  EXPECT_EQ(out[12][0], 1.0f);             // at cos 0.74: total internal reflection
  EXPECT_EQ(out[14][0], 1.0f);
}

// ---- The dielectric interface ----

constexpr const char* TRANSMISSION = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
const DRAWS: u32 = 4096u;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  let c = id.x / DRAWS;
  if (c >= arrayLength(&cases)) {
    return;
  }
  let s = test_surface(cases[c].m);
  var state = pcg(id.x ^ 0x68E31DA4u);
  let u = vec2f(rand(&state), rand(&state));
  let before = state;
  let r = sample_transmission(s, cases[c].v.xyz, u, &state);
  out[3u * id.x] = vec4f(r.dir, select(0.0, 1.0, r.ok));
  out[3u * id.x + 1u] = vec4f(r.origin, select(0.0, 1.0, state == pcg(before)));
  out[3u * id.x + 2u] = vec4f(r.factor, 0.0);
}
)wgsl";
constexpr std::size_t TRANSMISSION_DRAWS = 4096;

struct Interface {
  double reflected = 0;  // share of the draws that reflected
  std::vector<std::array<Vec4f, 3>> draws;
};

std::vector<Interface> transmission_draws(const std::vector<Case>& cases) {
  harness::Kernel kernel(kernel_text(TRANSMISSION), shaders::bvh);
  kernel.storage(17, cases);
  auto out = kernel.run<Vec4f>(3 * TRANSMISSION_DRAWS * cases.size());
  std::vector<Interface> result(cases.size());
  if (out.size() != 3 * TRANSMISSION_DRAWS * cases.size()) return {};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (std::size_t j = 0; j < TRANSMISSION_DRAWS; ++j) {
      const std::size_t k = 3 * (c * TRANSMISSION_DRAWS + j);
      result[c].draws.push_back({out[k], out[k + 1], out[k + 2]});
      if (out[k][2] > 0) result[c].reflected += 1.0 / TRANSMISSION_DRAWS;
    }
  }
  return result;
}

// A smooth interface refracts by Snell's law or reflects about the normal, as often as the
// exact Fresnel term says, taking one hash number; refraction starts below the surface and
// is tinted by the base colour, reflection starts above and is not.
TEST(Scatter, SmoothInterfaceReflectsOrRefractsByFresnel) {
  TestMaterial glass = material({0.9f, 0.6f, 0.3f}, 0.02f, 0);
  const Vec4f v = direction(60);
  std::vector<Case> cases{{glass, v}};
  glass.entering = 0;  // leaving the glass
  cases.push_back({glass, direction(20)});
  cases.push_back({glass, direction(60)});  // beyond the critical angle
  auto result = transmission_draws(cases);
  ASSERT_EQ(result.size(), cases.size());

  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c);
    const double cos_i = cases[c].v[2];
    const double eta = cases[c].m.entering > 0.5f ? 1 / 1.5 : 1.5;
    const double f = test::ref_fresnel_dielectric(cos_i, eta);
    const double sigma = std::sqrt(f * (1 - f) / TRANSMISSION_DRAWS);
    EXPECT_NEAR(result[c].reflected, f, 5 * sigma + 1e-9);
    const double sin_t = eta * std::sqrt(1 - cos_i * cos_i);
    for (const auto& [dir, origin, factor] : result[c].draws) {
      ASSERT_EQ(dir[3], 1.0f);
      ASSERT_EQ(origin[3], 1.0f);  // exactly one hash number taken
      if (dir[2] > 0) {  // reflected
        EXPECT_NEAR(dir[0], -cases[c].v[0], 1e-5f);
        EXPECT_NEAR(dir[2], cases[c].v[2], 1e-5f);
        EXPECT_NEAR(origin[2], 1e-4f, 1e-9f);
        EXPECT_EQ(factor, (Vec4f{1, 1, 1, 0}));
      } else {
        EXPECT_NEAR(dir[0], -sin_t, 1e-5);
        EXPECT_NEAR(dir[2], -std::sqrt(1 - sin_t * sin_t), 1e-5);
        EXPECT_NEAR(origin[2], -1e-4f, 1e-9f);
        EXPECT_EQ(factor, (Vec4f{0.9f, 0.6f, 0.3f, 0}));
      }
    }
  }
  EXPECT_EQ(result[2].reflected, 1.0);  // total internal reflection
}

// Above roughness 0.04 the interface is a visible microfacet normal: directions spread
// around the smooth ones, refracted rays still go through the surface.
TEST(Scatter, RoughInterfaceSpreadsAroundTheSmoothDirections) {
  TestMaterial frosted = material({0.5f, 0.5f, 0.5f}, 0.5f, 0);
  auto result = transmission_draws({{frosted, direction(30)}});
  ASSERT_EQ(result.size(), 1u);
  double spread = 0;
  int refracted = 0;
  const double sin_t = std::sin(30 * test::REF_PI / 180) / 1.5;
  for (const auto& [dir, origin, factor] : result[0].draws) {
    EXPECT_NEAR(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2], 1.0, 1e-5);
    if (origin[2] > 0) {  // reflected about a microfacet, possibly into the surface
      EXPECT_EQ(factor, (Vec4f{1, 1, 1, 0}));
      continue;
    }
    ++refracted;
    EXPECT_EQ(factor, (Vec4f{0.5f, 0.5f, 0.5f, 0}));
    spread += std::abs(dir[0] + sin_t) + std::abs(dir[1]);
  }
  EXPECT_GT(refracted, static_cast<int>(TRANSMISSION_DRAWS / 2));
  EXPECT_GT(spread / refracted, 0.05);
}

// ---- Sampling against evaluation ----

constexpr std::size_t SAMPLES = 1 << 16;  // per case

// Opaque-lobe samples from pseudo-random draws: (direction, 1 unless the path ended) and
// (factor, 0) per sample.
constexpr const char* SAMPLE_OPAQUE = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
const SAMPLES: u32 = 65536u;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  let c = id.x / SAMPLES;
  if (c >= arrayLength(&cases)) {
    return;
  }
  var state = pcg(id.x ^ 0x2545F491u);
  let u = vec3f(rand(&state), rand(&state), rand(&state));
  let r = sample_opaque(test_surface(cases[c].m), cases[c].v.xyz, u);
  out[2u * id.x] = vec4f(r.dir, select(0.0, 1.0, r.ok));
  out[2u * id.x + 1u] = vec4f(r.factor, 0.0);
}
)wgsl";

// The probability of each bin of the hemisphere under bsdf_pdf: bins of equal solid angle,
// 16 in cos(theta) by 16 in azimuth, each integrated on a 32 x 32 midpoint grid.
constexpr const char* PDF_BINS = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<f32>;
const BINS: u32 = 16u;
const SUB: u32 = 32u;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  let c = id.x / (BINS * BINS);
  if (c >= arrayLength(&cases)) {
    return;
  }
  let zi = (id.x / BINS) % BINS;
  let pj = id.x % BINS;
  let s = test_surface(cases[c].m);
  var sum = 0.0;
  for (var a = 0u; a < SUB; a++) {
    for (var b = 0u; b < SUB; b++) {
      let z = (f32(zi) + (f32(a) + 0.5) / f32(SUB)) / f32(BINS);
      let phi = 2.0 * PI * (f32(pj) + (f32(b) + 0.5) / f32(SUB)) / f32(BINS);
      let r = sqrt(max(0.0, 1.0 - z * z));
      sum += bsdf_pdf(s, cases[c].v.xyz, vec3f(r * cos(phi), r * sin(phi), z));
    }
  }
  out[id.x] = sum * 2.0 * PI / f32(BINS * BINS * SUB * SUB);
}
)wgsl";
constexpr int BINS = 16;

// The hemisphere integral of what the opaque lobes reflect toward v, coat_through x eval_brdf
// x cos + coat_brdf x cos, by deterministic quadrature independent of the kernel's sampling:
// stratified points of a cosine strategy and of plain GGX half-vector strategies (base and
// coat roughness), combined with the balance heuristic. One output per strategy and row.
constexpr const char* HEMISPHERE_INTEGRAL = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
const GRID: u32 = 256u;
fn quad_ggx_d(nh: f32, alpha: f32) -> f32 {
  let a2 = alpha * alpha;
  let d = nh * nh * (a2 - 1.0) + 1.0;
  return a2 / (PI * d * d);
}
// A half vector with density D(h) cos(theta_h).
fn quad_half_vector(alpha: f32, u: vec2f) -> vec3f {
  let c = inverseSqrt(1.0 + alpha * alpha * u.x / (1.0 - u.x));
  let sn = sqrt(max(0.0, 1.0 - c * c));
  return vec3f(sn * cos(2.0 * PI * u.y), sn * sin(2.0 * PI * u.y), c);
}
// The density of l = reflect(-v, h) under that strategy.
fn quad_reflected_pdf(alpha: f32, v: vec3f, l: vec3f) -> f32 {
  let h = normalize(v + l);
  let vh = dot(v, h);
  if (vh <= 0.0 || h.z <= 0.0) {
    return 0.0;
  }
  return quad_ggx_d(h.z, alpha) * h.z / (4.0 * vh);
}
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  let c = id.x / (3u * GRID);
  if (c >= arrayLength(&cases)) {
    return;
  }
  let strategy = (id.x / GRID) % 3u;
  let i = id.x % GRID;
  let s = test_surface(cases[c].m);
  let v = cases[c].v.xyz;
  let base_alpha = s.roughness * s.roughness;
  let coat_alpha = s.coat_roughness * s.coat_roughness;
  var sum = vec3f(0.0);
  if (strategy < 2u || s.coat > 0.0) {
    for (var j = 0u; j < GRID; j++) {
      let u = vec2f((f32(i) + 0.5) / f32(GRID), (f32(j) + 0.5) / f32(GRID));
      var l: vec3f;
      if (strategy == 0u) {
        let r = sqrt(u.x);
        l = vec3f(r * cos(2.0 * PI * u.y), r * sin(2.0 * PI * u.y), sqrt(1.0 - u.x));
      } else {
        l = reflect(-v, quad_half_vector(select(coat_alpha, base_alpha, strategy == 1u), u));
      }
      var p = max(l.z, 0.0) / PI + quad_reflected_pdf(base_alpha, v, l);
      if (s.coat > 0.0) {
        p += quad_reflected_pdf(coat_alpha, v, l);
      }
      if (p > 0.0 && l.z > 0.0) {
        sum += (eval_brdf(s, v, l) * coat_through(s, v) + coat_brdf(s, v, l)) * l.z / p;
      }
    }
  }
  out[id.x] = vec4f(sum, 0.0);
}
)wgsl";
constexpr std::size_t GRID = 256;

struct Setting {
  const char* name;
  TestMaterial m;
  double view_degrees;
};

std::vector<Setting> settings() {
  std::vector<Setting> s;
  s.push_back({"white diffuse", material({1, 1, 1}, 0.5f, 0), 30});
  s.back().m.specular = 0;
  s.push_back({"white diffuse, partly transmissive", material({1, 1, 1}, 0.9f, 0), 60});
  s.back().m.specular = 0;
  s.back().m.transmission = 0.6f;
  s.push_back({"grey dielectric", material({0.8f, 0.8f, 0.8f}, 0.4f, 0), 45});
  s.push_back({"rough gold", material({1, 0.78f, 0.34f}, 0.6f, 1), 70});
  s.push_back({"tinted specular", material({0.2f, 0.5f, 0.9f}, 0.3f, 0), 20});
  s.back().m.tint = {1, 0.6f, 0.3f};
  s.back().m.specular = 0.5f;
  s.back().m.ior = 1.45f;
  s.push_back({"clearcoat on red", material({0.9f, 0.1f, 0.1f}, 0.8f, 0), 50});
  s.back().m.coat = 1;
  s.back().m.coat_roughness = 0.3f;
  s.push_back({"half coat, half metal, partly transmissive", material({0.4f, 0.7f, 0.2f}, 0.5f, 0.5f), 10});
  s.back().m.coat = 0.6f;
  s.back().m.coat_roughness = 0.5f;
  s.back().m.transmission = 0.4f;
  s.push_back({"white metal, grazing", material({1, 1, 1}, 1.0f, 1), 75});
  return s;
}

struct Sampled {
  std::vector<Vec4f> out;  // per sample: direction and whether the path goes on, then factor
  const Vec4f& dir(std::size_t c, std::size_t j) const { return out[2 * (c * SAMPLES + j)]; }
  const Vec4f& factor(std::size_t c, std::size_t j) const { return out[2 * (c * SAMPLES + j) + 1]; }
};

std::vector<Case> setting_cases(const std::vector<Setting>& s) {
  std::vector<Case> cases;
  for (const auto& setting : s) cases.push_back({setting.m, direction(setting.view_degrees)});
  return cases;
}

Sampled sample_cases(const std::vector<Case>& cases) {
  harness::Kernel kernel(kernel_text(SAMPLE_OPAQUE), shaders::bvh);
  kernel.storage(17, cases);
  return {kernel.run<Vec4f>(2 * SAMPLES * cases.size())};
}

// The sampled directions fall into the bins as often as bsdf_pdf says, and end the path (a
// specular or coat reflection below the surface) as often as its mass outside the
// hemisphere says.
TEST(ScatterSampling, SampledDensityIsTheBsdfPdf) {
  const auto all = settings();
  const auto cases = setting_cases(all);
  const Sampled sampled = sample_cases(cases);
  ASSERT_EQ(sampled.out.size(), 2 * SAMPLES * cases.size());
  harness::Kernel bins_kernel(kernel_text(PDF_BINS), shaders::bvh);
  bins_kernel.storage(17, cases);
  const auto bins = bins_kernel.run<float>(BINS * BINS * cases.size());
  ASSERT_EQ(bins.size(), BINS * BINS * cases.size());

  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(all[c].name);
    std::vector<double> observed(BINS * BINS + 1), expected(BINS * BINS + 1);
    double inside = 0;
    for (int b = 0; b < BINS * BINS; ++b) {
      expected[b] = bins[c * BINS * BINS + b] * double{SAMPLES};
      inside += bins[c * BINS * BINS + b];
    }
    expected[BINS * BINS] = std::max(0.0, 1 - inside) * SAMPLES;  // paths that end
    for (std::size_t j = 0; j < SAMPLES; ++j) {
      const Vec4f& d = sampled.dir(c, j);
      if (d[3] == 0) {
        observed[BINS * BINS] += 1;
        continue;
      }
      double phi = std::atan2(double{d[1]}, double{d[0]});
      if (phi < 0) phi += 2 * test::REF_PI;
      int zi = std::min(BINS - 1, static_cast<int>(d[2] * BINS));
      int pj = std::min(BINS - 1, static_cast<int>(phi / (2 * test::REF_PI) * BINS));
      observed[zi * BINS + pj] += 1;
    }
    auto fit = test::chi_square(observed, expected);
    EXPECT_TRUE(fit.passes()) << "chi-square " << fit.statistic << " over " << fit.dof
                              << " degrees of freedom, limit " << fit.limit();
  }
}

// For a fixed view, the mean sampling factor is the hemisphere integral of what the surface
// reflects: importance sampling is unbiased for every lobe mix, with and without the coat.
// White surfaces never reflect more than they receive, and a white diffuse one (opaque, or
// the opaque branch of a partly transmissive one) returns exactly 1 with every sample.
TEST(ScatterSampling, MeanFactorIsTheHemisphereIntegralOfTheBrdf) {
  const auto all = settings();
  const auto cases = setting_cases(all);
  const Sampled sampled = sample_cases(cases);
  ASSERT_EQ(sampled.out.size(), 2 * SAMPLES * cases.size());
  harness::Kernel quadrature(kernel_text(HEMISPHERE_INTEGRAL), shaders::bvh);
  quadrature.storage(17, cases);
  const auto rows = quadrature.run<Vec4f>(3 * GRID * cases.size());
  ASSERT_EQ(rows.size(), 3 * GRID * cases.size());

  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(all[c].name);
    const bool white = all[c].m.base == std::array<float, 3>{1, 1, 1};
    const bool diffuse_only = white && all[c].m.specular == 0 && all[c].m.metalness == 0;
    for (int k = 0; k < 3; ++k) {
      double integral = 0;
      for (std::size_t r = 0; r < 3 * GRID; ++r) integral += rows[c * 3 * GRID + r][k];
      integral /= double{GRID * GRID};
      std::vector<double> factors(SAMPLES);
      for (std::size_t j = 0; j < SAMPLES; ++j)
        factors[j] = sampled.dir(c, j)[3] != 0 ? sampled.factor(c, j)[k] : 0.0;
      const auto mean = test::mean_of(factors);
      EXPECT_NEAR(mean.mean, integral, 5 * mean.error + 2e-3 * integral + 1e-4)
          << "channel " << k << ": sampled " << mean.mean << " +- " << mean.error
          << ", integrated " << integral;
      if (white) {
        EXPECT_LE(integral, 1.0 + 2e-3) << "channel " << k;
      }
      if (diffuse_only) {
        EXPECT_NEAR(integral, 1.0, 2e-3) << "channel " << k;
        for (std::size_t j = 0; j < SAMPLES; ++j)
          ASSERT_NEAR(factors[j], 1.0, 1e-5) << "sample " << j << " channel " << k;
      }
    }
  }
}

constexpr const char* VNDF_INTEGRAL = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<f32>;
@group(0) @binding(17) var<storage, read> views: array<vec4f>;  // (alpha, v)
const GRID: u32 = 512u;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  let c = id.x / GRID;
  if (c >= arrayLength(&views)) {
    return;
  }
  let alpha = views[c].x;
  let v = views[c].yzw;
  let n = vec3f(0.0, 0.0, 1.0);
  var sum = 0.0;
  for (var j = 0u; j < GRID; j++) {
    // Half vectors with density D(h) cos(theta_h) in u; each reflected direction l has
    // solid angle density D cos / (4 v.h), so pdf(l) 4 v.h / (D cos) integrates the pdf over
    // l. That ratio grows as 1 / cos(theta_h) toward the horizon, so u = 1 - (1 - w)^2 with
    // its Jacobian 2 (1 - w) keeps the midpoint rule accurate there.
    let w = (f32(id.x % GRID) + 0.5) / f32(GRID);
    let u = vec2f(1.0 - (1.0 - w) * (1.0 - w), (f32(j) + 0.5) / f32(GRID));
    let c2 = 1.0 / (1.0 + alpha * alpha * u.x / (1.0 - u.x));
    let h = vec3f(sqrt(1.0 - c2) * cos(2.0 * PI * u.y), sqrt(1.0 - c2) * sin(2.0 * PI * u.y), sqrt(c2));
    let vh = dot(v, h);
    if (vh > 0.0) {
      let l = reflect(-v, h);
      sum += reflected_vndf_pdf(n, v, l, alpha) * 4.0 * vh / (ggx_d(h.z, alpha) * h.z) * 2.0 * (1.0 - w);
    }
  }
  out[id.x] = sum / f32(GRID * GRID);
}
)wgsl";

// The pdf of reflecting about a visible normal integrates to 1 over all directions: no
// sample is lost or counted twice, at any roughness or view.
TEST(ScatterSampling, VisibleNormalPdfIntegratesToOne) {
  std::vector<Vec4f> views;
  for (float alpha : {0.05f, 0.2f, 0.5f, 1.0f})
    for (double theta : {0.0, 45.0, 80.0, 89.0}) {
      Vec4f d = direction(theta, 30);
      views.push_back({alpha, d[0], d[1], d[2]});
    }
  harness::Kernel kernel(VNDF_INTEGRAL, shaders::bvh);
  kernel.storage(17, views);
  auto rows = kernel.run<float>(512 * views.size());
  ASSERT_EQ(rows.size(), 512 * views.size());
  for (std::size_t c = 0; c < views.size(); ++c) {
    double total = 0;
    for (std::size_t r = 0; r < 512; ++r) total += rows[c * 512 + r];
    EXPECT_NEAR(total, 1.0, 2e-3) << "alpha " << views[c][0] << ", view z " << views[c][3];
  }
}

}  // namespace
}  // namespace quorrin
