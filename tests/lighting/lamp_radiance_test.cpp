// Each kind of lamp lighting a diffuse ground plane of albedo 0.8 under a black sky, against
// the radiance worked out by hand: albedo / pi × what arrives × cos.
#include <gtest/gtest.h>

#include "gpu/inspection.h"
#include "lab.h"

namespace quorrin::test {
namespace {

constexpr double ALBEDO = 0.8;
const Rect GROUND{-5, -5, 5, 5};

Scene lit_ground(const View& view, const Light& lamp, std::uint32_t samples) {
  Scene scene;
  scene.apply(inbound::Mesh{1, unit_quad()});
  scene.apply(inbound::Material{1, diffuse(0.8f, 0.8f, 0.8f)});
  scene.apply(inbound::Instances{{stretched(1, 1, GROUND)}});
  scene.apply(inbound::Environment{{0, 0, 0}, 1, NO_TEXTURE, 0});
  scene.apply(inbound::Lights{{lamp}});
  look(scene, view, settings(samples));
  return scene;
}

// What a point or spot lamp at p with radiance 1 gives the ground at (x, y): 1 / d² × cos.
double point_lamp(const std::array<float, 3>& p, double x, double y) {
  const double dx = p[0] - x, dy = p[1] - y, d2 = dx * dx + dy * dy + p[2] * p[2];
  return p[2] / std::sqrt(d2) / d2;
}

struct LampCase {
  const char* name;
  Light lamp;
  // Radiance of the ground at (x, y) per unit of the lamp's radiance, before the albedo / pi.
  std::function<double(double, double)> arriving;
  // Whether (x, y) and its neighbours are lit alike (false across a hard edge).
  std::function<bool(double, double)> inside = [](double, double) { return true; };
};

std::vector<LampCase> lamp_cases() {
  std::vector<LampCase> cases;
  Light point;
  point.kind = LightKind::Point;
  point.position = {0.2f, -0.1f, 0.5f};
  point.radiance = {2, 1, 0.5f};
  cases.push_back(
      {"point", point, [p = point.position](double x, double y) { return point_lamp(p, x, y); }});

  // A hard-edged spot cone of 25 degrees straight down from 0.6: a lit disc of radius
  // 0.6 tan 25 on the ground, lit as the point lamp would be.
  Light spot;
  spot.kind = LightKind::Spot;
  spot.position = {0, 0, 0.6f};
  spot.direction = {0, 0, -2};  // the kernel normalises it
  spot.cos_inner = spot.cos_outer = std::cos(25 * PI / 180);
  spot.radiance = {1, 1, 1};
  const double radius = 0.6 * std::tan(25 * std::numbers::pi / 180);
  auto in_cone = [radius](double x, double y) { return std::hypot(x, y) < radius; };
  cases.push_back({"spot", spot,
                   [p = spot.position, in_cone](double x, double y) {
                     return in_cone(x, y) ? point_lamp(p, x, y) : 0.0;
                   },
                   in_cone});

  Light sun;
  sun.kind = LightKind::Directional;
  sun.direction = {0.3f, -0.4f, -1};
  sun.radiance = {1, 2, 3};
  const double cos_sun = 1 / std::sqrt(0.09 + 0.16 + 1);
  cases.push_back({"directional", sun, [cos_sun](double, double) { return cos_sun; }});
  return cases;
}

TEST(Lamps, PointSpotAndDirectionalLampsLightTheGroundAsDerived) {
  // One sample sees the lamp exactly; only the jitter of the camera ray varies, so the
  // expected value is averaged over the pixel's footprint.
  gpu::Renderer r = lab_renderer();
  const View view{24, 24};
  for (const LampCase& c : lamp_cases()) {
    Scene scene = lit_ground(view, c.lamp, 8);
    std::vector<float> rgba = render_all(r, scene);
    ASSERT_FALSE(rgba.empty());
    int lit = 0, dark = 0;
    for (std::uint32_t py = 0; py < view.height; ++py)
      for (std::uint32_t px = 0; px < view.width; ++px) {
        const bool inside = c.inside(view.centre(px, py)[0], view.centre(px, py)[1]);
        if (!view.all_over(px, py, [&](double x, double y) { return c.inside(x, y) == inside; }))
          continue;  // across the spot's edge
        double mean = 0;
        for (int i = 0; i < 4; ++i)
          for (int j = 0; j < 4; ++j) {
            auto g = view.ground(px + (i + 0.5) / 4, py + (j + 0.5) / 4);
            mean += c.arriving(g[0], g[1]) / 16;
          }
        (inside ? lit : dark) += 1;
        auto p = pixel(rgba, view.width, px, py);
        for (int k = 0; k < 3; ++k) {
          const double expected = ALBEDO / PI * c.lamp.radiance[k] * mean;
          EXPECT_NEAR(p[k], expected, 0.01 * expected + 0.001)
              << c.name << " pixel " << px << "," << py << " channel " << k;
        }
      }
    EXPECT_GE(lit, 40) << c.name;
    if (std::string(c.name) == "spot") {
      EXPECT_GE(dark, 100);
    }
  }
}

TEST(Lamps, RectLampLightsTheGroundByItsFormFactor) {
  // A one-sided rect of radiance 2 facing down from 0.5 gives albedo × 2 × F, with F the
  // share of the cosine-weighted hemisphere it covers. Area sampling and rays that meet the
  // rect are weighed against each other, so pixels carry noise; its size comes from the
  // spread of 16 batches of 8 samples in each pixel.
  gpu::Renderer r = lab_renderer();
  const View view{24, 24};
  Light rect;
  rect.kind = LightKind::Rect;
  rect.position = {0.1f, 0, 0.5f};
  rect.direction = {0, 0, -1};
  rect.rect_half_width = {0.2f, 0, 0};
  rect.rect_half_height = {0, 0.15f, 0};
  rect.radiance = {2, 2, 2};
  const std::vector<Vec3> quad = corners({-0.1, -0.15, 0.3, 0.15, 0.5});
  Scene scene = lit_ground(view, rect, 16 * 8);
  auto f = frames(r, scene, 8, 16);
  ASSERT_EQ(f.size(), 16u);
  EXPECT_EQ(gpu::Inspection(r).rect_lamps(), 1u);

  double error = 0, variance = 0;
  int beyond_3 = 0, count = 0;
  for (std::uint32_t py = 0; py < view.height; ++py)
    for (std::uint32_t px = 0; px < view.width; ++px) {
      double expected = 0;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          auto g = view.ground(px + (i + 0.5) / 4, py + (j + 0.5) / 4);
          expected += ALBEDO * 2 * form_factor(quad, g[0], g[1]) / 16;
        }
      Estimate e = estimate(f, (std::size_t{py} * view.width + px) * 4 + 1);
      error += e.mean - expected;
      variance += e.variance;
      beyond_3 += std::abs(e.mean - expected) > 3 * std::sqrt(e.variance) + 1e-3;
      ++count;
      EXPECT_NEAR(e.mean, expected, 0.05 * expected + 0.005) << px << "," << py;
    }
  EXPECT_LT(std::abs(error), 5 * std::sqrt(variance) + 1e-4 * count)
      << "mean error " << error / count;
  EXPECT_LE(beyond_3, count / 20);
}

}  // namespace
}  // namespace quorrin::test
