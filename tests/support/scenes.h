#pragma once
// Small scenes built from messages, as the host would send them, and the renderer's answers
// read back as floats.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/half.h"
#include "bench/test_scene.h"
#include "gpu/renderer.h"

namespace quorrin::test {

// A camera at (0, 0, distance) looking down -z with a 40 degree vertical field of view.
inline inbound::Camera camera_looking_down_z(float distance, float aspect = 1.0f) {
  const float t = std::tan(20.0f * 3.14159265f / 180.0f);
  return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, distance, 1},
          {aspect * t, 0, 0, 0, 0, t, 0, 0, 0, 0, 0, -4.9995f, 0, 0, -1, 5.0005f}};
}

inline Material diffuse(float r, float g, float b) {
  Material m;
  m.base_colour = {r, g, b, 1};
  m.params = {1, 0, 0, 1.5f};
  m.specular = 0;
  return m;
}

inline Instance placed(std::uint32_t mesh, std::uint32_t material, float scale, float x, float y,
                       float z) {
  return {{scale, 0, 0, x, 0, scale, 0, y, 0, 0, scale, z}, mesh, material};
}

inline Settings settings(std::uint32_t samples, bool transparent = false) {
  Settings s;
  s.samples = samples;
  s.bounces = 8;
  s.transparent_backdrop = transparent;
  return s;
}

// A unit sphere (mesh 1) of the given material under a uniform sky, seen from z = 4.
inline Scene sphere_scene(const Material& material, std::uint32_t size, std::uint32_t samples,
                          std::array<float, 3> sky = {1, 1, 1}) {
  Scene scene;
  scene.apply(inbound::Mesh{1, bench::sphere_mesh(64)});
  scene.apply(inbound::Material{7, material});
  scene.apply(inbound::Instances{{placed(1, 7, 1, 0, 0, 0)}});
  scene.apply(inbound::Environment{sky, 1, NO_TEXTURE, 0});
  scene.apply(inbound::Camera{camera_looking_down_z(4)});
  scene.apply(inbound::View{size, size});
  scene.apply(inbound::Settings{settings(samples)});
  return scene;
}

// Renders until the settings' sample count and reads the picture back as RGBA floats.
inline std::vector<float> render_all(gpu::Renderer& r, Scene& scene) {
  r.sync(scene);
  while (r.render(scene, 8) > 0) r.wait();
  EXPECT_EQ(r.failure(), std::nullopt);
  std::optional<gpu::Picture> picture = r.read_frame();
  EXPECT_TRUE(picture.has_value());
  if (!picture) return {};
  std::vector<float> rgba(picture->pixels.size() / 2);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    rgba[i] = half_to_float(
        static_cast<std::uint16_t>(picture->pixels[2 * i] | picture->pixels[2 * i + 1] << 8));
  }
  return rgba;
}

inline std::array<float, 4> pixel(const std::vector<float>& rgba, std::uint32_t width,
                                  std::uint32_t x, std::uint32_t y) {
  const float* p = &rgba[(std::size_t{y} * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace quorrin::test
