// A shadow-catching ground under a black square, lit by a directional lamp from 45 degrees
// and a uniform sky, in both backdrop modes.
//
// The catcher becomes a white diffuse receiver. With nothing in the way each sample gets
// 1 from the lamp (radiance pi sqrt 2 × cos 45 / pi) and S from the sky; with the scene it
// gets the lamp only outside the square's shadow and the sky only where its bounce ray
// misses the square, S (1 - F) on average, F being the square's cosine-weighted share of
// the hemisphere. The pixel's ratio is (lit + S (1 - F)) / (1 + S).
#include <gtest/gtest.h>

#include "lab.h"

namespace quorrin::test {
namespace {

constexpr std::array<double, 3> SKY = {0.5, 0.25, 1.0};
const Rect SQUARE{-0.5, -0.15, -0.2, 0.15, 0.3};
const Rect SHADOW{-0.2, -0.15, 0.1, 0.15};  // the square moved 0.3 along x by the lamp
constexpr std::uint32_t SAMPLES = 64;

Scene catcher_scene(const View& view, bool transparent) {
  Scene scene;
  scene.apply(inbound::Mesh{1, unit_quad()});
  Material catcher = diffuse(0.3f, 0.3f, 0.3f);  // shaded as white whatever its colour
  catcher.flags = MATERIAL_SHADOW_CATCHER;
  scene.apply(inbound::Material{1, catcher});
  scene.apply(inbound::Material{2, diffuse(0, 0, 0)});
  scene.apply(inbound::Instances{{stretched(1, 1, {-5, -5, 5, 5}), stretched(1, 2, SQUARE)}});
  scene.apply(
      inbound::Environment{{float(SKY[0]), float(SKY[1]), float(SKY[2])}, 1, NO_TEXTURE, 0});
  Light lamp;
  lamp.kind = LightKind::Directional;
  lamp.direction = {1, 0, -1};
  const float e = PI * std::sqrt(2.0f);
  lamp.radiance = {e, e, e};
  scene.apply(inbound::Lights{{lamp}});
  look(scene, view, settings(SAMPLES, transparent));
  return scene;
}

struct Expected {
  std::array<double, 3> ratio;  // with the scene over alone, per channel
  std::array<double, 3> noise;  // the standard deviation of each ratio
};

Expected expected_at(double x, double y) {
  const double f = form_factor(corners(SQUARE), x, y);
  const double lit = SHADOW.contains(x, y) ? 0 : 1;
  Expected e;
  for (int c = 0; c < 3; ++c) {
    e.ratio[c] = (lit + SKY[c] * (1 - f)) / (1 + SKY[c]);
    e.noise[c] = SKY[c] * std::sqrt(f * (1 - f) / SAMPLES) / (1 + SKY[c]);
  }
  return e;
}

// Calls check(px, py, expected) for every pixel that shows only the ground, on one side of
// the shadow's edge.
void for_ground_pixels(
    const View& view,
    const std::function<void(std::uint32_t, std::uint32_t, const Expected&)>& check) {
  const double to_square = (view.distance - SQUARE.z) / view.distance;
  for (std::uint32_t py = 0; py < view.height; ++py)
    for (std::uint32_t px = 0; px < view.width; ++px) {
      auto g = view.centre(px, py);
      const bool shadowed = SHADOW.contains(g[0], g[1]);
      if (view.all_over(px, py, [&](double x, double y) {
            return !SQUARE.contains(x * to_square, y * to_square) &&
                   SHADOW.contains(x, y) == shadowed;
          }))
        check(px, py, expected_at(g[0], g[1]));
    }
}

TEST(Catcher, OverTheHostsBackdropTheShadowIsInTheAlpha) {
  gpu::Renderer r = lab_renderer();
  const View view{24, 24};
  Scene scene = catcher_scene(view, true);
  std::vector<float> rgba = render_all(r, scene);
  ASSERT_FALSE(rgba.empty());
  EXPECT_TRUE(r.catchers());
  int shadowed = 0, open = 0;
  for_ground_pixels(view, [&](std::uint32_t px, std::uint32_t py, const Expected& e) {
    const double ratio =
        luminance(e.ratio[0] * (1 + SKY[0]), e.ratio[1] * (1 + SKY[1]), e.ratio[2] * (1 + SKY[2])) /
        luminance(1 + SKY[0], 1 + SKY[1], 1 + SKY[2]);
    const double noise =
        luminance(e.noise[0] * (1 + SKY[0]), e.noise[1] * (1 + SKY[1]), e.noise[2] * (1 + SKY[2])) /
        luminance(1 + SKY[0], 1 + SKY[1], 1 + SKY[2]);
    auto p = pixel(rgba, view.width, px, py);
    EXPECT_EQ(p[0] + p[1] + p[2], 0.0f) << px << "," << py;  // no colour of its own
    EXPECT_NEAR(p[3], 1 - std::min(ratio, 1.0), 5 * noise + 0.005) << px << "," << py;
    (ratio < 0.5 ? shadowed : open) += 1;
  });
  EXPECT_GE(shadowed, 10);
  EXPECT_GE(open, 300);
  // The black square itself is opaque black.
  EXPECT_EQ(pixel(rgba, view.width, 5, 12), (std::array<float, 4>{0, 0, 0, 1}));
}

TEST(Catcher, OverTheSkyTheShadowDarkensWhatLiesBehind) {
  gpu::Renderer r = lab_renderer();
  const View view{24, 24};
  Scene scene = catcher_scene(view, false);
  std::vector<float> rgba = render_all(r, scene);
  ASSERT_FALSE(rgba.empty());
  int shadowed = 0;
  for_ground_pixels(view, [&](std::uint32_t px, std::uint32_t py, const Expected& e) {
    auto p = pixel(rgba, view.width, px, py);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(p[c], SKY[c] * e.ratio[c], SKY[c] * 5 * e.noise[c] + 0.005)
          << px << "," << py << " channel " << c;
    EXPECT_EQ(p[3], 1.0f);
    shadowed += e.ratio[0] < 0.5;
  });
  EXPECT_GE(shadowed, 10);
  EXPECT_EQ(pixel(rgba, view.width, 5, 12), (std::array<float, 4>{0, 0, 0, 1}));
}

}  // namespace
}  // namespace quorrin::test
