// The guides the trace entry keeps for the denoiser: running means of the first surface's
// albedo, normal and distance, weighted by the sample's alpha, beside the shown picture, and the
// mean of the even samples alone.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "factories.h"
#include "shaders/shaders.h"
#include "support/harness.h"
#include "test_surface.h"

namespace quorrin {
namespace {

using Vec4f = std::array<float, 4>;

// Pixel 1 of a 2 x 1 picture gets four samples: two surfaces, one ray that leaves the scene
// over the host's backdrop (alpha 0), and one whose normal is not a number.
constexpr const char* FOUR_SAMPLES = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x != 0u) {
    return;
  }
  first_surface = Guide(vec3f(0.2, 0.4, 0.6), vec3f(0.0, 0.0, 1.0), 2.0);
  store_guides(1u, 0u, vec4f(1.0, 1.0, 1.0, 1.0), 1.0, vec4f(0.5));
  first_surface = Guide(vec3f(0.6, 0.4, 0.2), vec3f(1.0, 0.0, 0.0), 4.0);
  store_guides(1u, 1u, vec4f(3.0, 3.0, 3.0, 1.0), 1.0, vec4f(0.25));
  first_surface = SKY_GUIDE;
  store_guides(1u, 2u, vec4f(0.0), 0.0, vec4f(0.125));
  first_surface = Guide(vec3f(1.0), vec3f(bitcast<f32>(0x7fc00000u + id.x)), 1.0);
  store_guides(1u, 3u, vec4f(2.0, 2.0, 2.0, 1.0), 1.0, vec4f(0.75));
  for (var i = 0u; i < 8u; i++) {
    out[i] = guides[i];
  }
}
)wgsl";

TEST(Guides, RunningMeansOfTheFirstSurfaceWeightedByAlpha) {
  harness::Kernel kernel(FOUR_SAMPLES, harness::NO_HITS);
  upload::GpuCamera cam = test::test_camera();
  cam.width = 2;
  cam.height = 1;
  kernel.uniform(upload::BINDING_CAMERA, cam)
      .storage(upload::BINDING_GUIDES, std::vector<float>(32, 9.0f), harness::Access::ReadWrite);
  std::vector<Vec4f> out = kernel.run<Vec4f>(8);
  ASSERT_EQ(out.size(), 8u);
  // The shown picture is the last pass's; pixel 0 is left as it was.
  EXPECT_EQ(out[0], (Vec4f{9, 9, 9, 9}));
  EXPECT_EQ(out[1], (Vec4f{0.75f, 0.75f, 0.75f, 0.75f}));
  // Over four samples: albedo (0.2 + 0.6 + 0 + 0) / 4 and so on; the moment is the mean of
  // the squared luminance (1, 9, 0, 4); the sample that was not a number adds nothing.
  const Vec4f albedo = out[3], normal = out[5];
  const Vec4f want_albedo = {0.2f, 0.2f, 0.2f, 14.0f / 4}, want_normal = {0.25f, 0, 0.25f, 1.5f};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(albedo[k], want_albedo[k], 1e-5) << k;
    EXPECT_NEAR(normal[k], want_normal[k], 1e-5) << k;
  }
  // The even samples alone: the first surface's and the backdrop's, (1, 1, 1, 1) and 0.
  EXPECT_EQ(out[7], (Vec4f{0.5f, 0.5f, 0.5f, 0.5f}));
}

// The albedo guide is what the surface reflects of a white surround toward the viewer, so that
// dividing it out leaves the light alone, highlights included. Here against the mean factor of
// the kernel's own sampling of the opaque lobes (a white furnace at one point), on surfaces
// smooth enough that the guide's Fresnel at the view direction is what the lobes reflect.
constexpr const char* REFLECTANCE = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&cases)) {
    return;
  }
  let s = test_surface(cases[id.x].m);
  let v = cases[id.x].v.xyz;
  let draws = 16384u;
  var sum = vec3f(0.0);
  for (var i = 0u; i < draws; i++) {
    // A Kronecker sequence: evenly spread draws, no random state needed.
    let u = fract(vec3f(f32(i) + 0.5) * vec3f(1.0 / f32(draws), 0.7548776662, 0.5698402910));
    let scattered = sample_opaque(s, v, u);
    if (scattered.ok) {
      sum += scattered.factor;
    }
  }
  out[2u * id.x] = vec4f(sum / f32(draws), 0.0);
  out[2u * id.x + 1u] = vec4f(reflectance(s, v), 0.0);
}
)wgsl";

TEST(Guides, TheAlbedoIsWhatTheSurfaceReflectsOfAWhiteSurround) {
  using test::direction;
  using test::material;
  test::TestMaterial coated = material({0.9f, 0.1f, 0.1f}, 0.05f, 0);
  coated.coat = 1;
  coated.coat_roughness = 0.05f;
  const std::vector<test::Case> cases = {
      {material({0.9f, 0.2f, 0.15f}, 0.05f, 0), direction(0)},     // red plastic, head on
      {material({0.9f, 0.2f, 0.15f}, 0.05f, 0), direction(75)},    // ... near grazing: whiter
      {material({0.95f, 0.8f, 0.5f}, 0.05f, 1), direction(40)},    // gold
      {coated, direction(20)},                                     // red under a clear coat
  };
  harness::Kernel kernel(test::case_kernel_text(REFLECTANCE), shaders::bvh);
  kernel.storage(17, cases);
  std::vector<Vec4f> out = kernel.run<Vec4f>(2 * cases.size());
  ASSERT_EQ(out.size(), 2 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(out[2 * i + 1][k], out[2 * i][k], 0.03 * out[2 * i][k] + 0.005)
          << "case " << i << " channel " << k;
    }
  }
  // Head on, red plastic reflects 4 % white above its diffuse red; near grazing far more.
  EXPECT_GT(out[3][2] - out[1][2], 0.1f);
}

}  // namespace
}  // namespace quorrin
