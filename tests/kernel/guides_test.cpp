// The guides the trace entry keeps for the denoiser: running means of the first surface's
// albedo, normal and distance, weighted by the sample's alpha, beside the shown picture, and the
// mean of the even samples alone.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "factories.h"
#include "support/harness.h"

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

}  // namespace
}  // namespace quorrin
