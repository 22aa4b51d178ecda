// Light sampling must not change what a picture converges to: a ground plane lit by a sky
// picture with a bright sun, and by an emissive quad, rendered with and without sampling
// those lights directly. Each pixel's noise is measured from the spread of its batch means;
// the image means must agree with each other and with the light worked out on the CPU.
#include <gtest/gtest.h>

#include "gpu/inspection.h"
#include "lab.h"

namespace quorrin::test {
namespace {

constexpr double ALBEDO = 0.8;

// The mean of every pixel's channel c over the picture, and the variance of that mean.
Estimate picture_mean(const std::vector<std::vector<float>>& f, const View& view, int c) {
  Estimate total;
  const double n = double(view.width) * view.height;
  for (std::size_t i = 0; i < view.width * view.height; ++i) {
    Estimate e = estimate(f, i * 4 + c);
    total.mean += e.mean / n;
    total.variance += e.variance / (n * n);
  }
  return total;
}

Scene ground_scene(const View& view, std::uint32_t samples) {
  Scene scene;
  scene.apply(inbound::Mesh{1, unit_quad()});
  scene.apply(inbound::Material{1, diffuse(0.8f, 0.8f, 0.8f)});
  Settings s = settings(samples);
  s.brightest = 0;  // no cut: it would bias the two ways of finding light differently
  look(scene, view, s);
  return scene;
}

// 64 × 32 float texels: a dim blue-grey sky and a 4 × 4 texel sun about 35 degrees up and
// 28 degrees from +z toward +x (u near 0.67), which the ground plane faces.
constexpr std::uint32_t SKY_W = 64, SKY_H = 32;
std::array<float, 3> sky_texel(std::uint32_t x, std::uint32_t y) {
  if (x >= 41 && x <= 44 && y >= 20 && y <= 23) return {12, 11, 10};
  return {0.2f, 0.25f, 0.3f};
}

Texture sky_picture() {
  Texture t;
  t.width = SKY_W;
  t.height = SKY_H;
  t.format = TextureFormat::Float32;
  for (std::uint32_t y = 0; y < SKY_H; ++y)
    for (std::uint32_t x = 0; x < SKY_W; ++x) {
      auto c = sky_texel(x, y);
      const float texel[4] = {c[0], c[1], c[2], 1};
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(texel);
      t.texels.insert(t.texels.end(), bytes, bytes + 16);
    }
  return t;
}

// albedo / pi × the sky's irradiance on a plane facing +z: the bilinearly filtered picture
// (repeating around, clamped at the poles), turned by `rotation` about the vertical, integrated
// on a fine grid over u and v.
double sky_lit_ground(int c, double rotation) {
  const int nu = 1024, nv = 512;
  double irradiance = 0;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const double u = (i + 0.5) / nu, v = (j + 0.5) / nv;
      const double e = (v - 0.5) * std::numbers::pi, phi = (u - 0.5) * 2 * std::numbers::pi;
      // The sky-frame direction taken to the world; only its z matters.
      const double cos_z =
          (-std::cos(phi) * std::sin(rotation) + std::sin(phi) * std::cos(rotation)) * std::cos(e);
      if (cos_z <= 0) continue;
      const double s = u * SKY_W - 0.5, t = std::clamp(v * SKY_H - 0.5, 0.0, SKY_H - 1.0);
      const int x0 = int(std::floor(s)), y0 = int(std::floor(t));
      const double fx = s - x0, fy = t - y0;
      auto at = [&](int x, int y) {
        return double(sky_texel((x + SKY_W) % SKY_W, std::min<int>(y, SKY_H - 1))[c]);
      };
      const double radiance = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                              fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
      const double solid_angle =
          (2 * std::numbers::pi / nu) * (std::numbers::pi / nv) * std::cos(e);
      irradiance += radiance * cos_z * solid_angle;
    }
  return ALBEDO / std::numbers::pi * irradiance;
}

TEST(Sampling, SkyPictureWithASunConvergesAlikeWithAndWithoutSkySampling) {
  const View view{24, 24};
  for (const float rotation : {0.0f, 0.6f}) {
    std::vector<std::vector<float>> pictures[2];
    for (int sampled = 0; sampled < 2; ++sampled) {
      gpu::Renderer r = lab_renderer({.sky_sampling = sampled != 0});
      Scene scene = ground_scene(view, 16 * 32);
      scene.apply(inbound::Instances{{stretched(1, 1, {-5, -5, 5, 5})}});
      scene.apply(inbound::Texture{9, sky_picture()});
      scene.apply(inbound::Environment{{1, 1, 1}, 1, 9, rotation});
      scene.apply(inbound::Lights{});
      pictures[sampled] = frames(r, scene, 32, 16);
      ASSERT_EQ(pictures[sampled].size(), 16u);
      EXPECT_TRUE(gpu::Inspection(r).sky_picture());
      EXPECT_EQ(gpu::Inspection(r).sky_columns(), sampled ? SKY_W : 0u);
    }
    for (int c = 0; c < 3; ++c) {
      const Estimate plain = picture_mean(pictures[0], view, c);
      const Estimate sampled = picture_mean(pictures[1], view, c);
      const double expected = sky_lit_ground(c, rotation);
      SCOPED_TRACE(::testing::Message() << "rotation " << rotation << " channel " << c);
      EXPECT_LT(std::abs(plain.mean - sampled.mean),
                5 * std::sqrt(plain.variance + sampled.variance))
          << plain.mean << " and " << sampled.mean;
      EXPECT_NEAR(plain.mean, expected, 5 * std::sqrt(plain.variance) + 0.005 * expected);
      EXPECT_NEAR(sampled.mean, expected, 5 * std::sqrt(sampled.variance) + 0.005 * expected);
      EXPECT_LT(sampled.variance, plain.variance / 4);  // sampling finds the sun
    }
  }
}

TEST(Sampling, EmissiveQuadConvergesAlikeWithAndWithoutEmitterSampling) {
  // A two-sided emissive quad of radiance 3 hangs at 0.4 beside the view; the ground shows
  // albedo × 3 × F, with F the share of its cosine-weighted hemisphere the quad covers. An
  // emissive map of sRGB grey 128 scales what the quad sends, not how often it is chosen.
  const View view{24, 24};
  const Rect lamp{0.75, -0.6, 1.55, 0.6, 0.4};
  const std::vector<Vec3> quad = corners(lamp);
  double unmapped = 0;
  for (std::uint32_t py = 0; py < view.height; ++py)
    for (std::uint32_t px = 0; px < view.width; ++px)
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          auto g = view.ground(px + (i + 0.5) / 4, py + (j + 0.5) / 4);
          unmapped +=
              ALBEDO * 3 * form_factor(quad, g[0], g[1]) / (16.0 * view.width * view.height);
        }
  for (const bool mapped : {false, true}) {
    std::vector<std::vector<float>> pictures[2];
    for (int sampled = 0; sampled < 2; ++sampled) {
      gpu::Renderer r = lab_renderer({.emitter_sampling = sampled != 0});
      Scene scene = ground_scene(view, 16 * 16);
      Material glow = diffuse(0, 0, 0);
      glow.emissive = {1, 1, 1, 3};
      if (mapped) {
        Texture grey;
        grey.width = grey.height = 1;
        grey.texels = {128, 128, 128, 255};
        scene.apply(inbound::Texture{4, grey});
        glow.maps[SLOT_EMISSIVE].texture = 4;
      }
      scene.apply(inbound::Material{2, glow});
      scene.apply(inbound::Instances{{stretched(1, 1, {-5, -5, 5, 5}), stretched(1, 2, lamp)}});
      scene.apply(inbound::Environment{{0, 0, 0}, 1, NO_TEXTURE, 0});
      scene.apply(inbound::Lights{});
      pictures[sampled] = frames(r, scene, 16, 16);
      ASSERT_EQ(pictures[sampled].size(), 16u);
      EXPECT_EQ(gpu::Inspection(r).emitters().size(), sampled ? 2u : 0u);
    }
    SCOPED_TRACE(mapped ? "with an emissive map" : "without a map");
    const double expected = unmapped * (mapped ? srgb_to_linear(128) : 1.0);
    const Estimate plain = picture_mean(pictures[0], view, 1);
    const Estimate sampled = picture_mean(pictures[1], view, 1);
    EXPECT_LT(std::abs(plain.mean - sampled.mean), 5 * std::sqrt(plain.variance + sampled.variance))
        << plain.mean << " and " << sampled.mean;
    EXPECT_NEAR(plain.mean, expected, 5 * std::sqrt(plain.variance) + 0.002 * expected);
    EXPECT_NEAR(sampled.mean, expected, 5 * std::sqrt(sampled.variance) + 0.002 * expected);
    EXPECT_LT(sampled.variance, plain.variance / 4);
  }
}

}  // namespace
}  // namespace quorrin::test
