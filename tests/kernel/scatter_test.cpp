// The scattering model on the device: its closed forms against the CPU reference, ray
// offsets, and the dielectric interface.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "brdf_reference.h"
#include "shaders/shaders.h"
#include "support/harness.h"
#include "test_surface.h"

namespace quorrin {
namespace {

using test::Case;
using test::direction;
using test::material;
using test::TestMaterial;
using test::V3;
using test::Vec4f;

V3 v3(const Vec4f& d) { return {d[0], d[1], d[2]}; }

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
  out[4u * id.x + 1u] = vec4f(spec_probability(s, v), coat_through(s, v), coat_brdf(s, v, l),
                              coat_pdf(s, v, l));
  out[4u * id.x + 2u] = vec4f(specular_f0(s), specular_f90(s).x);
  let nv = max(v.z, 1e-4);
  out[4u * id.x + 3u] = vec4f(diffuse_share(s, dot(v, h)), ggx_d(max(h.z, 0.0), alpha),
                              smith_g1(nv, alpha), smith_g2(l.z, nv, alpha));
}
)wgsl";

// The relative part scales with the reference and the absolute part keeps a usable margin when the
// reference is 0. For 0.04 the tolerance is 8e-6 + 1e-6 = 9e-6.
void expect_close(double gpu, double ref, const char* what) {
  EXPECT_NEAR(gpu, ref, 2e-4 * std::abs(ref) + 1e-6) << what;
}

TEST(Scatter, TermsMatchTheReferenceModel) {
  // The order matters: the plain-number checks at the end find gold at position 1, the one without
  // specular at 2, the capped one at 3 and the coated one at 5.
  std::vector<TestMaterial> materials;
  materials.push_back(material({0.8f, 0.8f, 0.8f}, 0.5f, 0));    // plain dielectric
  materials.push_back(material({1.0f, 0.78f, 0.34f}, 0.3f, 1));  // gold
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

  // Straight down must stay first among both the views and the lights, because the first case of
  // each material is later taken as normal incidence.
  const Vec4f views[] = {direction(0), direction(45), direction(80)};
  // The light at 120 degrees has z = -0.5, below the surface, and exercises the paths that must
  // return 0.
  const Vec4f lights[] = {direction(0), direction(30, 180), direction(60, 45), direction(89, 10),
                          direction(120, 0)};
  std::vector<Case> cases;
  // The light varies fastest, then the view, then the material: with 3 views and 5 lights, a case
  // has the index 15 * m + 5 * view + light.
  for (const auto& m : materials)
    for (const auto& v : views)
      for (const auto& l : lights) cases.push_back({m, v, l});
  harness::Kernel kernel(test::case_kernel_text(TERMS), shaders::bvh);
  kernel.storage(17, cases);
  auto out = kernel.run<Vec4f>(4 * cases.size());
  ASSERT_EQ(out.size(), 4 * cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto ref = cases[i].m.reference();
    // None of the lights is opposite to a view, so v + l is never zero and can be normalized.
    const V3 v = v3(cases[i].v), l = v3(cases[i].l), h = test::normalized(v + l);
    // The same squared roughness and the same floor of 1e-4 on the view cosine as in the kernel; a
    // different floor would make the smith terms disagree at grazing views.
    const double alpha = ref.roughness * ref.roughness, nv = std::max(v.z, 1e-4);
    SCOPED_TRACE(testing::Message() << "case " << i);
    const V3 f = test::ref_eval_brdf(ref, v, l);
    expect_close(out[4 * i][0], f.x, "eval_brdf red");
    expect_close(out[4 * i][1], f.y, "eval_brdf green");
    expect_close(out[4 * i][2], f.z, "eval_brdf blue");
    expect_close(out[4 * i][3], test::ref_bsdf_pdf(ref, v, l), "bsdf_pdf");
    expect_close(out[4 * i + 1][0], test::ref_spec_probability(ref, v), "spec_probability");
    expect_close(out[4 * i + 1][1], test::ref_coat_through(ref, v), "coat_through");
    expect_close(out[4 * i + 1][2], test::ref_coat_brdf(ref, v, l), "coat_brdf");
    expect_close(out[4 * i + 1][3],
                 test::ref_vndf_pdf(v, l, ref.coat_roughness * ref.coat_roughness), "coat_pdf");
    const V3 f0 = test::ref_f0(ref);
    expect_close(out[4 * i + 2][0], f0.x, "specular_f0 red");
    expect_close(out[4 * i + 2][2], f0.z, "specular_f0 blue");
    expect_close(out[4 * i + 2][3], test::ref_f90(ref), "specular_f90");
    // The diffuse share is what the strongest channel of this Schlick term leaves over, so it is
    // rebuilt here as one minus the maximum of the three.
    const V3 share = test::schlick(test::ref_tint(ref), {ref.specular, ref.specular, ref.specular},
                                   test::dot(v, h));
    expect_close(out[4 * i + 3][0], 1 - std::max({share.x, share.y, share.z}), "diffuse_share");
    expect_close(out[4 * i + 3][1], test::ref_ggx_d(std::max(h.z, 0.0), alpha), "ggx_d");
    expect_close(out[4 * i + 3][2], test::ref_g1(nv, alpha), "smith_g1");
    // The light cosine enters this term unclamped, so it is compared only for lights above the
    // surface.
    if (l.z > 0) expect_close(out[4 * i + 3][3], test::ref_g2(l.z, nv, alpha), "smith_g2");
  }

  // The edge cases in plain numbers: a metal reflects with f0 = base and f90 = 1 and has no
  // diffuse; specular 0 never samples the specular lobe and leaves the diffuse all the
  // light; the tinted reflectance is capped at 1; at normal incidence a full coat takes 4 %.
  const std::size_t per_material = std::size(views) * std::size(lights);
  // With 15 cases per material these are 15, 30, 45 and 75, each the case with view and light both
  // straight down.
  const std::size_t gold = per_material, plain_view_down = 2 * per_material, cap = 3 * per_material,
                    coat_view_down = 5 * per_material;
  EXPECT_FLOAT_EQ(out[4 * gold + 2][1], 0.78f);
  EXPECT_FLOAT_EQ(out[4 * gold + 2][3], 1.0f);
  // Exact zero, and exact one below: a tiny remaining probability would still send some samples to
  // a lobe that reflects nothing.
  EXPECT_EQ(out[4 * plain_view_down + 1][0], 0.0f);
  EXPECT_EQ(out[4 * plain_view_down + 3][0], 1.0f);
  EXPECT_FLOAT_EQ(out[4 * cap + 2][0], 1.0f);
  EXPECT_NEAR(out[4 * coat_view_down + 1][1], 0.96f, 1e-6f);
  // The views and lights repeat in the same order for each material, so the first 15 cases tell
  // which k lie below the surface for all of them: 4, 9 and 14.
  for (std::size_t k = 0; k < per_material; ++k) {
    // Below the surface: no pdf and no reflection, with or without a coat.
    if (cases[k].l[2] > 0) continue;
    for (std::size_t m = 0; m < materials.size(); ++m) {
      EXPECT_EQ(out[4 * (m * per_material + k)][3], 0.0f) << "material " << m;
      EXPECT_EQ(out[4 * (m * per_material + k)][0], 0.0f) << "material " << m;
    }
  }
}

// One input vector serves three functions: x and y are the cosine and the ratio of indices for the
// Fresnel term, z is the index of refraction for dielectric_f0, and xyz together are the point to
// offset.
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
  // The first four rows enter glass (ratio 1 / 1.5) and the last four leave it (1.5). The z values
  // of -200 and 50 also test the offset on points far from the origin.
  const std::vector<Vec4f> inputs{{1.0f, 1 / 1.5f, 1.5f, 0}, {0.9f, 1 / 1.5f, 3.0f, 0},
                                  {0.3f, 1 / 1.5f, 1.0f, 0}, {0.0f, 1 / 1.5f, 2.0f, 0},
                                  {1.0f, 1.5f, -200.0f, 0},  {0.76f, 1.5f, 50.0f, 0},
                                  {0.74f, 1.5f, 0.5f, 0},    {0.2f, 1.5f, 1.5f, 0}};
  harness::Kernel kernel(SCALARS, shaders::bvh);
  kernel.storage(17, inputs);
  auto out = kernel.run<Vec4f>(2 * inputs.size());
  ASSERT_EQ(out.size(), 2 * inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const auto& x = inputs[i];
    SCOPED_TRACE(testing::Message() << "input " << i);
    expect_close(out[2 * i][0], test::ref_fresnel_dielectric(x[0], x[1]), "fresnel_dielectric");
    expect_close(out[2 * i][1], std::pow((x[2] - 1.0) / (x[2] + 1.0), 2), "dielectric_f0");
    // The offset grows with the largest coordinate, because the spacing of floats does too, and
    // never falls below 1e-4. At -200 it is 0.02, far above the float spacing there of about
    // 1.5e-5.
    const double lift = 1e-4 * std::max({1.0, std::abs(double{x[0]}), std::abs(double{x[1]}),
                                         std::abs(double{x[2]})});
    // The kernel's normal (1, -2, 2) has length 3.
    const double n[3] = {1.0 / 3, -2.0 / 3, 2.0 / 3};
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(out[2 * i + 1][k], x[k] + n[k] * lift, 1e-6 * (1 + std::abs(x[k])));
  }
  EXPECT_NEAR(out[0][0], 0.04f, 1e-6f);  // normal incidence into glass
  EXPECT_NEAR(out[0][1], 0.04f, 1e-6f);  // F0 of ior 1.5
  // The critical cosine is sqrt(1 - 1 / 1.5^2), about 0.745. At 0.76 the refracted sine is 1.5 *
  // 0.65 = 0.975, still below 1; at 0.74 it is about 1.009, and no refracted ray exists.
  EXPECT_LT(out[10][0], 1.0f);           // leaving glass at cos 0.76: some light leaves
  EXPECT_EQ(out[12][0], 1.0f);           // at cos 0.74: total internal reflection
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
// Must equal DRAWS in the kernel text, which divides the invocation id by it to pick the case.
constexpr std::size_t TRANSMISSION_DRAWS = 4096;

struct Interface {
  double reflected = 0;  // share of the draws that reflected
  // Per draw: the direction with a flag that the path goes on, the new origin with a flag that the
  // hash state advanced by exactly one step, and the factor.
  std::vector<std::array<Vec4f, 3>> draws;
};

std::vector<Interface> transmission_draws(const std::vector<Case>& cases) {
  harness::Kernel kernel(test::case_kernel_text(TRANSMISSION), shaders::bvh);
  kernel.storage(17, cases);
  auto out = kernel.run<Vec4f>(3 * TRANSMISSION_DRAWS * cases.size());
  std::vector<Interface> result(cases.size());
  // ASSERT macros cannot be used in a function that returns a value, so a short buffer gives an
  // empty result and the callers' size check stops the test.
  if (out.size() != 3 * TRANSMISSION_DRAWS * cases.size()) return {};
  for (std::size_t c = 0; c < cases.size(); ++c) {
    for (std::size_t j = 0; j < TRANSMISSION_DRAWS; ++j) {
      const std::size_t k = 3 * (c * TRANSMISSION_DRAWS + j);
      result[c].draws.push_back({out[k], out[k + 1], out[k + 2]});
      // Counts by the sign of the direction, which suits a smooth interface; a rough one can
      // reflect into the surface. 1 / 4096 is a power of two, so the sum is exact and can be
      // compared with 1.0.
      if (out[k][2] > 0) result[c].reflected += 1.0 / TRANSMISSION_DRAWS;
    }
  }
  return result;
}

// A smooth interface refracts by Snell's law or reflects about the normal, as often as the
// exact Fresnel term says, taking one hash number; refraction starts below the surface and
// is tinted by the base colour, reflection starts above and is not.
TEST(Scatter, SmoothInterfaceReflectsOrRefractsByFresnel) {
  // Roughness 0.02 lies under the 0.04 from which the interface turns rough.
  TestMaterial glass = material({0.9f, 0.6f, 0.3f}, 0.02f, 0);
  const Vec4f v = direction(60);
  std::vector<Case> cases{{glass, v}};
  // The first case already holds its own copy of the material, so this changes only the two added
  // below.
  glass.entering = 0;  // leaving the glass
  cases.push_back({glass, direction(20)});
  cases.push_back({glass, direction(60)});  // beyond the critical angle
  auto result = transmission_draws(cases);
  ASSERT_EQ(result.size(), cases.size());

  for (std::size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(testing::Message() << "case " << c);
    const double cos_i = cases[c].v[2];
    // The index on the incident side over that on the far side, so Snell's law reads sin_t = eta *
    // sin_i.
    const double eta = cases[c].m.entering > 0.5f ? 1 / 1.5 : 1.5;
    const double f = test::ref_fresnel_dielectric(cos_i, eta);
    // The standard deviation of a share counted over 4096 draws. Entering at 60 degrees, f is
    // about 0.089 and sigma about 0.0045. Under total reflection sigma is 0 and only the 1e-9
    // remains.
    const double sigma = std::sqrt(f * (1 - f) / TRANSMISSION_DRAWS);
    EXPECT_NEAR(result[c].reflected, f, 5 * sigma + 1e-9);
    // Beyond the critical angle this exceeds 1 (1.5 * 0.866 = 1.3) and the square root below would
    // be NaN, but only refracted draws use it and that case must have none.
    const double sin_t = eta * std::sqrt(1 - cos_i * cos_i);
    for (const auto& [dir, origin, factor] : result[c].draws) {
      ASSERT_EQ(dir[3], 1.0f);
      ASSERT_EQ(origin[3], 1.0f);  // exactly one hash number taken
      if (dir[2] > 0) {            // reflected
        EXPECT_NEAR(dir[0], -cases[c].v[0], 1e-5f);
        EXPECT_NEAR(dir[2], cases[c].v[2], 1e-5f);
        // The sign of the offset tells the side: a new ray has to start on the side it travels
        // into, or it could hit the surface it just left.
        EXPECT_NEAR(origin[2], 1e-4f, 1e-9f);
        EXPECT_EQ(factor, (Vec4f{1, 1, 1, 0}));
      } else {
        // The view lies in the xz plane, so the refracted ray continues on the other side of the
        // normal, with negative x.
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
  // Snell's law for the smooth interface: 0.5 / 1.5 = 1/3, so an unspread ray would have x = -1/3
  // and y = 0.
  const double sin_t = std::sin(30 * test::REF_PI / 180) / 1.5;
  for (const auto& [dir, origin, factor] : result[0].draws) {
    EXPECT_NEAR(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2], 1.0, 1e-5);
    // The side of the origin decides here, not the direction, since a ray reflected about a tilted
    // microfacet may itself point downward.
    if (origin[2] > 0) {  // reflected about a microfacet, possibly into the surface
      EXPECT_EQ(factor, (Vec4f{1, 1, 1, 0}));
      continue;
    }
    ++refracted;
    EXPECT_EQ(factor, (Vec4f{0.5f, 0.5f, 0.5f, 0}));
    // Adds up how far each refracted ray strays sideways from the smooth one; with no roughness
    // applied the sum would stay near 0.
    spread += std::abs(dir[0] + sin_t) + std::abs(dir[1]);
  }
  EXPECT_GT(refracted, static_cast<int>(TRANSMISSION_DRAWS / 2));
  // A mean, so it does not depend on how many draws refracted. With none it would be NaN, and the
  // comparison would fail as well.
  EXPECT_GT(spread / refracted, 0.05);
}

}  // namespace
}  // namespace quorrin
