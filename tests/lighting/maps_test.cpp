// Texture maps seen in whole pictures: which texels each wrap mode reads, how colour and
// data slots decode their textures, and what roughness and normal maps change.
#include <gtest/gtest.h>

#include "gpu/inspection.h"
#include "lab.h"

namespace quorrin::test {
namespace {

using Texel = std::array<std::uint8_t, 4>;

Texture texture_of(std::uint32_t w, std::uint32_t h, TextureFormat format,
                   const std::function<Texel(std::uint32_t, std::uint32_t)>& texel) {
  Texture t;
  t.width = w;
  t.height = h;
  t.format = format;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint8_t b : texel(x, y)) t.texels.push_back(b);
  return t;
}

Texture one_texel(Texel texel, TextureFormat format = TextureFormat::Linear8) {
  return texture_of(1, 1, format, [&](auto, auto) { return texel; });
}

Light directional(std::array<float, 3> direction, float radiance) {
  Light l;
  l.kind = LightKind::Directional;
  l.direction = direction;
  l.radiance = {radiance, radiance, radiance};
  return l;
}

// The map coordinate the kernel reads for x and a wrap mode, worked from the wrap rules.
double wrapped(double x, Wrap mode) {
  if (mode == Wrap::Repeat) return x - std::floor(x);
  double y = x;
  if (mode == Wrap::Mirror) y = 1 - std::abs(2 * (x / 2 - std::floor(x / 2)) - 1);
  return std::clamp(y, 0.5 / 1024, 1 - 0.5 / 1024);
}

// Which 4-texel block column of an 8-texel-wide texture a wrapped coordinate reads where
// the resampled layer is flat; -1 where neighbouring blocks blend. Clamp and Mirror repeat
// the edge texels, so the layer is flat up to its edges; Repeat blends across them.
int block_at(double w, Wrap mode) {
  const double e = 1.5 / 1024;  // the sampler's own blend reaches half a layer texel
  const bool flat_edges = mode != Wrap::Repeat;
  if ((flat_edges || w >= 1.0 / 16 + e) && w <= 7.0 / 16 - e) return 0;
  if (w >= 9.0 / 16 + e && (flat_edges || w <= 15.0 / 16 - e)) return 1;
  return -1;
}

constexpr Texel A = {128, 255, 0, 255}, B = {255, 0, 64, 255};

TEST(Maps, EachWrapModeReadsItsTexelsDecodedFromSrgb) {
  // 8 × 8 sRGB texels in 2 × 2 blocks: A on the diagonal, B off it. Three strips of a white
  // diffuse plane in a white furnace show the base map itself; u' = x + 0.5 runs from about
  // -1 to 2 across the view, v' is fixed inside one row of blocks.
  gpu::Renderer r = lab_renderer();
  const View view{32, 12};
  struct Strip {
    Wrap mode;
    double v;  // v' read everywhere on the strip: 0.25 is the first row of blocks
    Rect rect;
  };
  const Strip strips[] = {{Wrap::Repeat, 0.25, {-1.5, 0.24, 1.5, 0.8}},
                          {Wrap::Clamp, 0.75, {-1.5, -0.24, 1.5, 0.24}},
                          {Wrap::Mirror, 0.25, {-1.5, -0.8, 1.5, -0.24}}};
  Scene scene;
  scene.apply(inbound::Mesh{1, unit_quad()});
  scene.apply(inbound::Texture{3, texture_of(8, 8, TextureFormat::Srgb8, [](auto x, auto y) {
                                 return x / 4 == y / 4 ? A : B;
                               })});
  std::vector<Instance> instances;
  for (std::uint32_t i = 0; i < 3; ++i) {
    Material m = diffuse(1, 1, 1);
    m.maps[SLOT_BASE] = {
        3, {3, 0, -1, 0, 0, static_cast<float>(strips[i].v)}, {strips[i].mode, strips[i].mode}};
    scene.apply(inbound::Material{10 + i, m});
    instances.push_back(stretched(1, 10 + i, strips[i].rect));
  }
  scene.apply(inbound::Instances{instances});
  scene.apply(inbound::Environment{{1, 1, 1}, 1, NO_TEXTURE, 0});
  scene.apply(inbound::Lights{});
  look(scene, view, settings(2));
  std::vector<float> rgba = render_all(r, scene);
  ASSERT_EQ(rgba.size(), 32u * 12 * 4);

  for (const Strip& strip : strips) {
    const int row_block = strip.v < 0.5 ? 0 : 1;
    int seen[2] = {0, 0};
    for (std::uint32_t py = 0; py < view.height; ++py)
      for (std::uint32_t px = 0; px < view.width; ++px) {
        if (!view.all_over(px, py, [&](double x, double y) { return strip.rect.contains(x, y); }))
          continue;
        const int block = block_at(wrapped(view.centre(px, py)[0] + 0.5, strip.mode), strip.mode);
        if (block < 0 || !view.all_over(px, py, [&](double x, double) {
              return block_at(wrapped(x + 0.5, strip.mode), strip.mode) == block;
            }))
          continue;
        ++seen[block];
        const Texel& t = block == row_block ? A : B;
        auto p = pixel(rgba, view.width, px, py);
        for (int c = 0; c < 3; ++c)
          EXPECT_NEAR(p[c], srgb_to_linear(t[c]), 0.002)
              << "wrap " << int(strip.mode) << " pixel " << px << "," << py << " channel " << c;
      }
    EXPECT_GE(seen[0], 8) << int(strip.mode);
    EXPECT_GE(seen[1], 8) << int(strip.mode);
  }
  EXPECT_NEAR(srgb_to_linear(128), 0.2158, 1e-4);  // the value an sRGB byte 128 must show
}

TEST(Maps, LinearTexturesReadLinearInColourAndDataSlots) {
  // A directional lamp of radiance pi straight down. Left: a white diffuse plane whose base
  // colour map is the texture, showing its values. Right: a rough metal whose metalness map
  // is the same texture: (1 - m) + m / (2 (1 + n.v)) with the blue channel as m.
  gpu::Renderer r = lab_renderer();
  const View view{16, 8};
  const Rect left{-2, -1, -0.05, 1}, right{0.05, -1, 2, 1};
  Scene scene;
  scene.apply(inbound::Mesh{1, unit_quad()});
  Material base = diffuse(1, 1, 1);
  base.maps[SLOT_BASE].texture = 4;
  Material metal = diffuse(1, 1, 1);
  metal.params = {1, 1, 0, 1.5f};
  metal.maps[SLOT_METALNESS].texture = 4;
  scene.apply(inbound::Material{1, base});
  scene.apply(inbound::Material{2, metal});
  scene.apply(inbound::Instances{{stretched(1, 1, left), stretched(1, 2, right)}});
  scene.apply(inbound::Environment{{0, 0, 0}, 1, NO_TEXTURE, 0});
  scene.apply(inbound::Lights{{directional({0, 0, -1}, PI)}});
  look(scene, view, settings(2));

  Texture floats;
  floats.width = floats.height = 1;
  floats.format = TextureFormat::Float32;
  floats.texels.resize(16);
  const float values[4] = {0.25f, 0.55f, 0.85f, 1.0f};
  std::memcpy(floats.texels.data(), values, 16);
  const std::pair<Texture, Texel> cases[] = {
      {one_texel({128, 64, 200, 255}), {128, 64, 200, 255}},
      {floats, {64, 140, 217, 255}},  // round(x × 255)
  };
  for (const auto& [texture, bytes] : cases) {
    scene.apply(inbound::Texture{4, texture});
    std::vector<float> rgba = render_all(r, scene);
    ASSERT_FALSE(rgba.empty());
    const double m = bytes[2] / 255.0;
    for (std::uint32_t py = 0; py < view.height; ++py)
      for (std::uint32_t px = 0; px < view.width; ++px) {
        auto p = pixel(rgba, view.width, px, py);
        auto g = view.centre(px, py);
        if (view.all_over(px, py, [&](double x, double y) { return left.contains(x, y); })) {
          for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], bytes[c] / 255.0, 0.006)  // within half an sRGB step
                << "format " << int(texture.format) << " pixel " << px << "," << py;
        } else if (view.all_over(px, py,
                                 [&](double x, double y) { return right.contains(x, y); })) {
          const double nv = view.to_camera(g[0], g[1])[2];
          EXPECT_NEAR(p[0], (1 - m) + m / (2 * (1 + nv)), 0.004)
              << "format " << int(texture.format) << " pixel " << px << "," << py;
        }
      }
  }
}

TEST(Maps, RoughnessMapTurnsABroadReflectionIntoAHighlight) {
  // A metal of base colour 1 and roughness 1 under a directional lamp of radiance 4 pi
  // straight down. Its roughness map's green channel is 1 on the top half: there
  // GGX with alpha 1 reflects 4 pi × D G2 / (4 n.v) = 2 / (1 + n.v) toward the camera.
  // It is 0 on the bottom half: the floor of 0.03 makes a mirror whose highlight sits at the
  // image centre, dark a few degrees away from it.
  gpu::Renderer r = lab_renderer();
  const View view{16, 16};
  const Rect top{-2, 0.01, 2, 2}, bottom{-2, -2, 2, 0.01};
  Scene scene;
  scene.apply(inbound::Mesh{1, unit_quad()});
  scene.apply(inbound::Texture{5, one_texel({0, 255, 0, 255})});
  scene.apply(inbound::Texture{6, one_texel({255, 0, 255, 255})});
  Material metal = diffuse(1, 1, 1);
  metal.params = {1, 1, 0, 1.5f};
  metal.maps[SLOT_ROUGHNESS].texture = 5;
  scene.apply(inbound::Material{1, metal});
  metal.maps[SLOT_ROUGHNESS].texture = 6;
  scene.apply(inbound::Material{2, metal});
  scene.apply(inbound::Instances{{stretched(1, 1, top), stretched(1, 2, bottom)}});
  scene.apply(inbound::Environment{{0, 0, 0}, 1, NO_TEXTURE, 0});
  scene.apply(inbound::Lights{{directional({0, 0, -1}, 4 * PI)}});
  look(scene, view, settings(4));
  std::vector<float> rgba = render_all(r, scene);
  ASSERT_FALSE(rgba.empty());

  int rough = 0, dark = 0;
  for (std::uint32_t py = 0; py < view.height; ++py)
    for (std::uint32_t px = 0; px < view.width; ++px) {
      auto g = view.centre(px, py);
      const double nv = view.to_camera(g[0], g[1])[2];
      const float value = pixel(rgba, view.width, px, py)[0];
      if (view.all_over(px, py, [&](double x, double y) { return top.contains(x, y); })) {
        EXPECT_NEAR(value, 2 / (1 + nv), 0.02) << px << "," << py;
        ++rough;
      } else if (view.all_over(px, py, [&](double x, double y) { return bottom.contains(x, y); }) &&
                 nv < std::cos(8 * PI / 180)) {
        EXPECT_LT(value, 0.1f) << px << "," << py;  // at least 8 degrees off the mirror
        ++dark;
      }
    }
  EXPECT_GE(rough, 100);
  EXPECT_GE(dark, 40);
  // The pixels next to the mirror direction, 1.8 degrees off it, pass 4 at the least.
  EXPECT_GT(pixel(rgba, view.width, 7, 8)[0], 5.0f);
  EXPECT_GT(pixel(rgba, view.width, 8, 8)[0], 5.0f);
}

// The unit normal a normal map texel stands for.
Vec3 normal_of(const Texel& t) {
  Vec3 n = {2 * t[0] / 255.0 - 1, 2 * t[1] / 255.0 - 1, 2 * t[2] / 255.0 - 1};
  const double l = std::hypot(n[0], n[1], n[2]);
  return {n[0] / l, n[1] / l, n[2] / l};
}

TEST(Maps, NormalMapTiltsADiffusePlaneTowardOrAwayFromTheLamp) {
  // Three white diffuse squares, uv along x and y, under a directional lamp of radiance pi
  // arriving from +x at 45 degrees. On a square the map's tangent is +x and its bitangent +y,
  // so the shading normal is the texel's own normal and the plane shows n.l.
  gpu::Renderer r = lab_renderer();
  const View view{24, 8};
  const Texel texels[] = {{64, 128, 238, 255}, {128, 128, 255, 255}, {191, 128, 238, 255}};
  const Rect squares[] = {{-2.1, -0.7, -0.7, 0.7}, {-0.7, -0.7, 0.7, 0.7}, {0.7, -0.7, 2.1, 0.7}};
  Scene scene;
  scene.apply(inbound::Mesh{1, unit_quad()});
  std::vector<Instance> instances;
  for (std::uint32_t i = 0; i < 3; ++i) {
    scene.apply(inbound::Texture{20 + i, one_texel(texels[i])});
    Material m = diffuse(1, 1, 1);
    m.maps[SLOT_NORMAL].texture = 20 + i;
    scene.apply(inbound::Material{i, m});
    instances.push_back(stretched(1, i, squares[i]));
  }
  scene.apply(inbound::Instances{instances});
  scene.apply(inbound::Environment{{0, 0, 0}, 1, NO_TEXTURE, 0});
  const float s = std::sqrt(0.5f);
  scene.apply(inbound::Lights{{directional({-s, 0, -s}, PI)}});
  Settings with_maps = settings(2);
  with_maps.normal_maps = true;
  look(scene, view, with_maps);
  std::vector<float> rgba = render_all(r, scene);
  ASSERT_FALSE(rgba.empty());
  EXPECT_TRUE(gpu::Inspection(r).normal_maps());

  for (std::uint32_t i = 0; i < 3; ++i) {
    const Vec3 n = normal_of(texels[i]);
    const double expected = (n[0] + n[2]) * s;  // n.l, about cos 75, cos 45 and cos 15
    int checked = 0;
    for (std::uint32_t py = 0; py < view.height; ++py)
      for (std::uint32_t px = 0; px < view.width; ++px) {
        if (!view.all_over(px, py, [&](double x, double y) { return squares[i].contains(x, y); }))
          continue;
        EXPECT_NEAR(pixel(rgba, view.width, px, py)[1], expected, 0.003)
            << i << ": " << px << "," << py;
        ++checked;
      }
    EXPECT_GE(checked, 20) << i;
  }
}

}  // namespace
}  // namespace quorrin::test
