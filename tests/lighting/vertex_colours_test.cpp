// A quad with a colour at each corner under a lamp straight above: every pixel shows the
// base colour times the colour interpolated across its triangle, albedo / pi × irradiance;
// the colours' alpha is the transparent quad's coverage.
#include <gtest/gtest.h>

#include "gpu/inspection.h"
#include "lab.h"

namespace quorrin::test {
namespace {

constexpr double ALBEDO = 0.8;
const Rect QUAD{-0.5, -0.5, 0.5, 0.5};
using Colour = std::array<double, 4>;
const std::array<Colour, 4> CORNERS = {Colour{1, 0.2, 0, 1}, Colour{0, 1, 0.4, 0.2},
                                       Colour{0.2, 0.2, 1, 0.6}, Colour{1, 1, 1, 1}};

// The colour at a point (u, v) of the unit quad: barycentric across the triangle (0, 1, 2)
// below the diagonal or (0, 2, 3) above it, as unit_quad winds them.
Colour interpolated(double u, double v) {
  std::array<double, 4> w = u >= v ? std::array<double, 4>{1 - u, u - v, v, 0}
                                   : std::array<double, 4>{1 - v, 0, u, v - u};
  Colour c{};
  for (int k = 0; k < 4; ++k)
    for (int corner = 0; corner < 4; ++corner) c[k] += w[corner] * CORNERS[corner][k];
  return c;
}

Scene coloured_quad(const View& view, const Material& material, std::uint32_t samples,
                    bool transparent_backdrop) {
  Scene scene;
  Mesh quad = unit_quad();
  quad.colours.emplace();
  for (const Colour& c : CORNERS)
    for (double v : c) quad.colours->push_back(static_cast<float>(v));
  scene.apply(inbound::Mesh{1, quad});
  scene.apply(inbound::Material{1, material});
  scene.apply(inbound::Instances{{stretched(1, 1, QUAD)}});
  scene.apply(inbound::Environment{{0, 0, 0}, 1, NO_TEXTURE, 0});
  Light sun;
  sun.kind = LightKind::Directional;
  sun.direction = {0, 0, -1};
  sun.radiance = {1, 1, 1};
  scene.apply(inbound::Lights{{sun}});
  look(scene, view, settings(samples, transparent_backdrop));
  return scene;
}

// The mean of the interpolated colour over pixel (px, py)'s footprint on the quad, on a 4 × 4 grid.
Colour footprint_mean(const View& view, std::uint32_t px, std::uint32_t py) {
  Colour mean{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      auto g = view.ground(px + (i + 0.5) / 4, py + (j + 0.5) / 4);
      Colour c = interpolated(g[0] - QUAD.x0, g[1] - QUAD.y0);
      for (int k = 0; k < 4; ++k) mean[k] += c[k] / 16;
    }
  return mean;
}

TEST(VertexColours, InterpolatedColoursMultiplyTheBaseColour) {
  gpu::Renderer r = lab_renderer();
  const View view{24, 24};
  Scene scene = coloured_quad(view, diffuse(0.8f, 0.8f, 0.8f), 8, false);
  std::vector<float> rgba = render_all(r, scene);
  ASSERT_FALSE(rgba.empty());
  const std::uint32_t switch_bit = gpu::Switches{.vertex_colours = true}.key();
  EXPECT_EQ(gpu::Inspection(r).pipeline(scene) & switch_bit, switch_bit);
  int checked = 0;
  for (std::uint32_t py = 0; py < view.height; ++py)
    for (std::uint32_t px = 0; px < view.width; ++px) {
      if (!view.all_over(px, py, [](double x, double y) { return QUAD.contains(x, y); })) continue;
      const Colour c = footprint_mean(view, px, py);
      const auto p = pixel(rgba, view.width, px, py);
      ++checked;
      for (int k = 0; k < 3; ++k) {
        const double expected = ALBEDO / PI * c[k];
        EXPECT_NEAR(p[k], expected, 0.01 * expected + 0.001)
            << "pixel " << px << "," << py << " channel " << k;
      }
    }
  EXPECT_GE(checked, 250);
}

TEST(VertexColours, AlphaIsCoverageOfATransparentMaterial) {
  // Over a transparent backdrop a camera ray passes the quad with probability 1 - alpha;
  // the mean alpha over the quad's pixels is the mean of the interpolated alpha.
  gpu::Renderer r = lab_renderer();
  const View view{24, 24};
  Material glass = diffuse(0.8f, 0.8f, 0.8f);
  glass.flags = MATERIAL_MAP_ALPHA;
  Scene scene = coloured_quad(view, glass, 64, true);
  std::vector<float> rgba = render_all(r, scene);
  ASSERT_FALSE(rgba.empty());
  double shown = 0, expected = 0;
  int count = 0;
  for (std::uint32_t py = 0; py < view.height; ++py)
    for (std::uint32_t px = 0; px < view.width; ++px) {
      if (!view.all_over(px, py, [](double x, double y) { return QUAD.contains(x, y); })) continue;
      shown += pixel(rgba, view.width, px, py)[3];
      expected += footprint_mean(view, px, py)[3];
      ++count;
    }
  ASSERT_GE(count, 250);
  // 64 samples a pixel over 256 pixels: the mean's noise is well under 0.01.
  EXPECT_NEAR(shown / count, expected / count, 0.01);
}

}  // namespace
}  // namespace quorrin::test
