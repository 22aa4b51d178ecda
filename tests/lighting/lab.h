#pragma once
// Flat test rigs for lighting pictures: unit quads stretched into rectangles on the ground
// (z = 0, facing +z) under a camera looking straight down, the ground point behind each
// pixel, and what a rectangle covers of a point's cosine-weighted hemisphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "support/scenes.h"

namespace quorrin::test {

inline constexpr float PI = std::numbers::pi_v<float>;

using Vec3 = std::array<double, 3>;

inline gpu::Renderer lab_renderer(const gpu::RendererOptions& options = {}) {
  auto created = gpu::Renderer::create(options);
  EXPECT_TRUE(created) << created.error();
  return std::move(*created);
}

// The square [0, 1]² at z = 0, its winding facing +z, with normals and uvs equal to x, y.
inline Mesh unit_quad() {
  Mesh m;
  m.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  m.normals.emplace(List<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
  m.uvs.emplace(List<float>{0, 0, 1, 0, 1, 1, 0, 1});
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

// An axis-aligned rectangle [x0, x1] × [y0, y1] at height z, facing +z.
struct Rect {
  double x0, y0, x1, y1, z = 0;
  bool contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

inline Instance stretched(std::uint32_t mesh, std::uint32_t material, const Rect& r) {
  const float w = static_cast<float>(r.x1 - r.x0), h = static_cast<float>(r.y1 - r.y0);
  return {{w, 0, 0, static_cast<float>(r.x0), 0, h, 0, static_cast<float>(r.y0), 0, 0, 1,
           static_cast<float>(r.z)},
          mesh,
          material};
}

// A view of width × height pixels from (0, 0, distance) down -z, as camera_looking_down_z.
struct View {
  std::uint32_t width, height;
  double distance = 2;

  double aspect() const { return double(width) / height; }
  // The ground point seen at image position (fx, fy) in pixels, (0, 0) the top left corner.
  std::array<double, 2> ground(double fx, double fy) const {
    const double t = std::tan(20.0 * std::numbers::pi / 180.0) * distance;
    return {(2 * fx / width - 1) * aspect() * t, (1 - 2 * fy / height) * t};
  }
  // The unit direction from the ground point (x, y) to the camera.
  Vec3 to_camera(double x, double y) const {
    const double l = std::sqrt(x * x + y * y + distance * distance);
    return {-x / l, -y / l, distance / l};
  }
  // Whether pred holds at every point of a 5 × 5 grid over pixel (px, py)'s footprint.
  bool all_over(std::uint32_t px, std::uint32_t py,
                const std::function<bool(double, double)>& pred) const {
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j) {
        auto g = ground(px + i / 4.0, py + j / 4.0);
        if (!pred(g[0], g[1])) return false;
      }
    return true;
  }
  // The ground point at the centre of pixel (px, py).
  std::array<double, 2> centre(std::uint32_t px, std::uint32_t py) const {
    return ground(px + 0.5, py + 0.5);
  }
};

inline void look(Scene& scene, const View& view, const Settings& s) {
  scene.apply(inbound::Camera{
      camera_looking_down_z(static_cast<float>(view.distance), static_cast<float>(view.aspect()))});
  scene.apply(inbound::View{view.width, view.height});
  scene.apply(inbound::Settings{s});
}

// Cosine-weighted share of the hemisphere above a ground point (normal +z) that a polygon
// covers (the point-to-polygon form factor), by Lambert's contour integral.
inline double form_factor(const std::vector<Vec3>& corners, double x, double y) {
  double sum = 0;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const Vec3& a = corners[i];
    const Vec3& b = corners[(i + 1) % corners.size()];
    Vec3 p = {a[0] - x, a[1] - y, a[2]}, q = {b[0] - x, b[1] - y, b[2]};
    const double lp = std::hypot(p[0], p[1], p[2]), lq = std::hypot(q[0], q[1], q[2]);
    const double cos_angle =
        std::clamp((p[0] * q[0] + p[1] * q[1] + p[2] * q[2]) / (lp * lq), -1.0, 1.0);
    Vec3 c = {p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    const double lc = std::hypot(c[0], c[1], c[2]);
    if (lc > 0) sum += std::acos(cos_angle) * c[2] / lc;
  }
  return std::abs(sum) / (2 * std::numbers::pi);
}

inline std::vector<Vec3> corners(const Rect& r) {
  return {{r.x0, r.y0, r.z}, {r.x1, r.y0, r.z}, {r.x1, r.y1, r.z}, {r.x0, r.y1, r.z}};
}

// Cumulative pictures after every batch of samples: frames[k] is the mean over the first
// (k + 1) × batch samples, straight RGBA. The scene's sample count must be batch × batches.
inline std::vector<std::vector<float>> frames(gpu::Renderer& r, Scene& scene, std::uint32_t batch,
                                              std::uint32_t batches) {
  r.sync(scene);
  std::vector<std::vector<float>> out;
  for (std::uint32_t k = 1; k <= batches; ++k) {
    while (r.accumulated() < k * batch) {
      if (r.render(scene, k * batch - r.accumulated()) == 0) break;
      r.wait();
    }
    EXPECT_EQ(r.accumulated(), k * batch);
    std::optional<gpu::Picture> picture = r.read_frame();
    EXPECT_TRUE(picture.has_value());
    if (!picture) return {};
    std::vector<float> rgba(picture->pixels.size() / 2);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      std::uint16_t h;
      std::memcpy(&h, &picture->pixels[2 * i], 2);
      rgba[i] = half_to_float(h);
    }
    out.push_back(std::move(rgba));
  }
  EXPECT_EQ(r.failure(), std::nullopt);
  return out;
}

// A pixel channel's estimate from batch pictures: the mean over all samples and the
// variance of that mean, from the spread of the batches' own means.
struct Estimate {
  double mean = 0, variance = 0;
};

inline Estimate estimate(const std::vector<std::vector<float>>& f, std::size_t index) {
  const std::size_t k = f.size();
  std::vector<double> batch(k);
  for (std::size_t i = 0; i < k; ++i)
    batch[i] = (i + 1) * double(f[i][index]) - (i ? i * double(f[i - 1][index]) : 0.0);
  double mean = 0, squares = 0;
  for (double b : batch) mean += b / k;
  for (double b : batch) squares += (b - mean) * (b - mean);
  return {mean, squares / (k - 1) / k};
}

inline double srgb_to_linear(std::uint8_t byte) {
  const double c = byte / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double luminance(double r, double g, double b) {
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

}  // namespace quorrin::test
