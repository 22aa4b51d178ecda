// The physics the opaque lobes' sampling must obey, on the device: the sampled density is
// bsdf_pdf, the mean sampling factor is the hemisphere integral of what the surface
// reflects, a white diffuse surface reflects exactly all it receives, and the visible-normal
// pdf integrates to 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "brdf_reference.h"
#include "shaders/shaders.h"
#include "statistics.h"
#include "support/harness.h"
#include "test_surface.h"

namespace quorrin {
namespace {

using test::Case;
using test::direction;
using test::material;
using test::TestMaterial;
using test::Vec4f;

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
  s.push_back(
      {"half coat, half metal, partly transmissive", material({0.4f, 0.7f, 0.2f}, 0.5f, 0.5f), 10});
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
  harness::Kernel kernel(test::case_kernel_text(SAMPLE_OPAQUE), shaders::bvh);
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
  harness::Kernel bins_kernel(test::case_kernel_text(PDF_BINS), shaders::bvh);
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
  harness::Kernel quadrature(test::case_kernel_text(HEMISPHERE_INTEGRAL), shaders::bvh);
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
          << "channel " << k << ": sampled " << mean.mean << " +- " << mean.error << ", integrated "
          << integral;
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
    let sn = sqrt(1.0 - c2);
    let h = vec3f(sn * cos(2.0 * PI * u.y), sn * sin(2.0 * PI * u.y), sqrt(c2));
    let vh = dot(v, h);
    if (vh > 0.0) {
      let l = reflect(-v, h);
      let density = ggx_d(h.z, alpha) * h.z / (2.0 * (1.0 - w));
      sum += reflected_vndf_pdf(n, v, l, alpha) * 4.0 * vh / density;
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
    EXPECT_NEAR(total, 1.0, 2e-4) << "alpha " << views[c][0] << ", view z " << views[c][3];
  }
}

}  // namespace
}  // namespace quorrin
