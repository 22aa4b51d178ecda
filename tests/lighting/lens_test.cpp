// The thin lens over a glowing half plane: a point on the plane in focus stays a point, and
// one off focus spreads over the circle of confusion, radius A |1 - D / F| on a plane at
// distance D for an aperture radius A focused at F. A pixel then shows the share of that
// disc that lies on the glowing side.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/inspection.h"
#include "lab.h"

namespace quorrin::test {
namespace {

// Glowing with radiance 1 where x < 0 on the plane z = 0; nothing else lights or reflects.
Scene half_plane(const View& view, const inbound::Lens& lens, std::uint32_t samples) {
  Scene scene;
  scene.apply(inbound::Mesh{1, unit_quad()});
  Material glow = diffuse(0, 0, 0);
  glow.emissive = {1, 1, 1, 1};
  scene.apply(inbound::Material{1, glow});
  scene.apply(inbound::Instances{{stretched(1, 1, Rect{-4, -4, 0, 4})}});
  scene.apply(inbound::Environment{{0, 0, 0}, 1, NO_TEXTURE, 0});
  scene.apply(lens);
  look(scene, view, settings(samples));
  return scene;
}

// The share of a disc of radius r centred at signed distance x from the edge (x < 0 on the
// glowing side) that glows: the circular segment beyond the edge.
double glowing_share(double x, double r) {
  if (r <= 0) return x < 0 ? 1 : 0;
  const double s = std::clamp(x / r, -1.0, 1.0);
  return (std::acos(s) - s * std::sqrt(1 - s * s)) / std::numbers::pi;
}

TEST(Lens, InFocusStaysSharpAndOffFocusSpreadsToTheCircleOfConfusion) {
  gpu::Renderer r = lab_renderer();
  const View view{48, 48};  // the plane at distance 2, 0.03 across a pixel
  struct Case {
    const char* name;
    inbound::Lens lens;
    double blur;  // the circle of confusion's radius on the plane
  } cases[] = {
      {"in focus", {0.2f, 2}, 0},
      {"focused nearer", {0.1f, 1}, 0.1 * std::abs(1 - 2.0 / 1)},
      {"focused farther", {0.2f, 4}, 0.2 * std::abs(1 - 2.0 / 4)},
      {"a pinhole", {0, 1}, 0},
  };
  for (const Case& c : cases) {
    Scene scene = half_plane(view, c.lens, 256);
    const std::uint32_t lens_bit = gpu::Switches{.lens = true}.key();
    EXPECT_EQ((gpu::Inspection(r).pipeline(scene) & lens_bit) != 0, c.lens.aperture > 0) << c.name;
    std::vector<float> rgba = render_all(r, scene);
    ASSERT_FALSE(rgba.empty());
    double worst = 0, spread = 0;
    for (std::uint32_t px = 0; px < view.width; ++px) {
      double expected = 0;
      for (int i = 0; i < 8; ++i) {
        const double x = view.ground(px + (i + 0.5) / 8, 0)[0];
        expected += glowing_share(x, c.blur) / 8;
      }
      for (std::uint32_t py = 0; py < view.height; ++py) {
        const double shown = pixel(rgba, view.width, px, py)[1];
        worst = std::max(worst, std::abs(shown - expected));
        if (shown > 0.01 && shown < 0.99) spread += 1.0 / view.height;
      }
    }
    EXPECT_LT(worst, 0.03) << c.name;

    // Pixels neither dark nor bright: the blur's diameter in pixels, or the one pixel on
    // the edge.
    const double pixel_size = view.ground(1, 0)[0] - view.ground(0, 0)[0];
    EXPECT_NEAR(spread, std::max(1.0, 2 * c.blur / pixel_size), 1.5) << c.name;
  }
}

}  // namespace
}  // namespace quorrin::test
