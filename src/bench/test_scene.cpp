/*
 * Generates the bench scene from formulas and constants and returns it as a list of messages. Two
 * meshes and four materials come first, then the instances that refer to them by number, so the
 * numbers on both sides have to agree. The sky option trades the directional lamp for a picture
 * that the environment message names; the point lamp stays either way. Nothing is random, so equal
 * options give equal scenes.
 */
#include "bench/test_scene.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace quorrin::bench {
namespace {

constexpr std::uint32_t SKY_WIDTH = 2048, SKY_HEIGHT = 1024, SKY_ID = 100;

// Callers name T themselves, so that whole-number literals such as -1 convert to float.
template <class T>
List<T> list(std::initializer_list<T> values) {
  return List<T>(values.begin(), values.end());
}

Mesh ground_mesh() {
  Mesh ground;
  ground.positions = list<float>({-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1});
  ground.normals = list<float>({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0});
  ground.indices = list<std::uint32_t>({0, 2, 1, 0, 3, 2});
  return ground;
}

Material plain(std::array<float, 4> base, float roughness, float metalness, float transmission) {
  Material m;
  m.base_colour = base;
  m.params = {roughness, metalness, transmission, 1.5f};
  return m;
}

Light lamp(LightKind kind, std::array<float, 3> radiance, std::array<float, 3> position,
           std::array<float, 3> direction) {
  Light l;
  l.kind = kind;
  l.radiance = radiance;
  l.position = position;
  l.direction = direction;
  l.cos_inner = 1;
  l.cos_outer = 1;
  return l;
}

}  // namespace

// `segments` must be at least 2, or `rings` is 0 and the divisions below give NaN. The default of
// 128 makes 64 rings, 65 × 129 = 8385 vertices and 64 × 128 × 2 = 16384 triangles.
Mesh sphere_mesh(std::uint32_t segments) {
  const std::uint32_t rings = segments / 2;
  Mesh sphere;
  sphere.normals.emplace();
  sphere.uvs.emplace();
  for (std::uint32_t i = 0; i <= rings; ++i) {
    // One column more than there are segments: the last lies on the first but has u = 1, so the
    // texture does not run backwards across the seam.
    for (std::uint32_t j = 0; j <= segments; ++j) {
      const double theta = std::numbers::pi * i / rings;
      const double phi = 2 * std::numbers::pi * j / segments;
      const float p[3] = {static_cast<float>(std::sin(theta) * std::cos(phi)),
                          static_cast<float>(std::cos(theta)),
                          static_cast<float>(std::sin(theta) * std::sin(phi))};
      sphere.positions.insert(sphere.positions.end(), p, p + 3);
      // On a unit sphere around the origin a point is its own normal.
      sphere.normals->insert(sphere.normals->end(), p, p + 3);
      sphere.uvs->push_back(static_cast<float>(j) / static_cast<float>(segments));
      sphere.uvs->push_back(static_cast<float>(i) / static_cast<float>(rings));
    }
  }
  for (std::uint32_t i = 0; i < rings; ++i) {
    for (std::uint32_t j = 0; j < segments; ++j) {
      // Rows are segments + 1 vertices long, so b + segments + 1 is the vertex one ring below b:
      // with 128 segments, 129 lies below 0. At the poles one triangle of each pair collapses to
      // practically no area.
      const std::uint32_t b = i * (segments + 1) + j;
      const std::uint32_t corners[6] = {b,     b + segments + 1, b + 1,
                                        b + 1, b + segments + 1, b + segments + 2};
      sphere.indices.insert(sphere.indices.end(), corners, corners + 6);
    }
  }
  return sphere;
}

Texture sky_picture() {
  const float sun[3] = {0.6275069f, 0.5735765f, 0.5265408f};
  std::vector<float> texels;
  texels.reserve(std::size_t{SKY_WIDTH} * SKY_HEIGHT * 4);
  // Row 0 looks almost straight down and the last row almost straight up; the middle column faces
  // +x. The 0.5 samples texel centres.
  for (std::uint32_t r = 0; r < SKY_HEIGHT; ++r) {
    const double elevation = std::numbers::pi * ((r + 0.5) / SKY_HEIGHT - 0.5);
    const double s = std::sin(elevation);
    for (std::uint32_t c = 0; c < SKY_WIDTH; ++c) {
      const double azimuth = 2 * std::numbers::pi * ((c + 0.5) / SKY_WIDTH - 0.5);
      const double d[3] = {std::cos(elevation) * std::cos(azimuth), s,
                           std::cos(elevation) * std::sin(azimuth)};
      // Both vectors have length 1, so the dot product is the cosine of the angle between them:
      // 0.9996573 is a disc of 1.5 degrees around the sun. It stands 35 degrees high at azimuth
      // 40, near column 1251, row 711.
      if (d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2] > 0.9996573) {
        texels.insert(texels.end(), {3000, 2800, 2500, 1});
      } else if (s > 0) {
        texels.insert(texels.end(), {static_cast<float>(0.25 + 0.2 * (1 - s)),
                                     static_cast<float>(0.45 + 0.15 * (1 - s)), 0.9f, 1});
      } else {
        texels.insert(texels.end(), {0.18f, 0.17f, 0.16f, 1});
      }
    }
  }
  Texture sky;
  sky.width = SKY_WIDTH;
  sky.height = SKY_HEIGHT;
  sky.format = TextureFormat::Float32;
  sky.texels.resize(texels.size() * sizeof(float));
  std::memcpy(sky.texels.data(), texels.data(), sky.texels.size());
  return sky;
}

std::vector<Inbound> test_scene(const SceneOptions& o) {
  std::vector<Inbound> messages;
  messages.push_back(inbound::Mesh{0, ground_mesh()});
  messages.push_back(inbound::Mesh{1, sphere_mesh(o.segments)});
  messages.push_back(inbound::Material{0, plain({0.6f, 0.6f, 0.6f, 1}, 0.8f, 0, 0)});
  messages.push_back(inbound::Material{1, plain({0.9f, 0.2f, 0.15f, 1}, 0.4f, 0, 0)});
  messages.push_back(inbound::Material{2, plain({0.95f, 0.8f, 0.5f, 1}, 0.2f, 1, 0)});
  messages.push_back(inbound::Material{3, plain({1, 1, 1, 1}, 0, 0, 1)});

  inbound::Instances placed;
  placed.instances.push_back({{20, 0, 0, 0, 0, 20, 0, 0, 0, 0, 20, 0}, 0, 0});
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      const float x = -5.4f + 1.2f * static_cast<float>(i),
                  z = -5.4f + 1.2f * static_cast<float>(j);
      // Three rows of four, the translation last in each. Radius 0.5 raised by 0.5 rests on the
      // ground, and a spacing of 1.2 leaves gaps of 0.2. Materials run from 1 to 3, as 0 is the
      // ground's: i = 1, j = 1 gives 3.
      placed.instances.push_back({{0.5f, 0, 0, x, 0, 0.5f, 0, 0.5f, 0, 0, 0.5f, z},
                                  1,
                                  static_cast<std::uint32_t>((i + j) % 3 + 1)});
    }
  }
  messages.push_back(std::move(placed));
  if (o.sky) messages.push_back(inbound::Texture{SKY_ID, sky_picture()});

  inbound::Lights lamps;
  if (!o.sky)
    lamps.lights.push_back(
        lamp(LightKind::Directional, {3.0f, 2.9f, 2.7f}, {0, 0, 0}, {-0.4f, -1.0f, -0.3f}));
  lamps.lights.push_back(lamp(LightKind::Point, {20, 12, 6}, {0, 3, 0}, {0, -1, 0}));
  messages.push_back(std::move(lamps));
  messages.push_back(o.sky ? inbound::Environment{{1, 1, 1}, 1, SKY_ID, 0}
                           : inbound::Environment{{0.5f, 0.6f, 0.8f}, 1, NO_TEXTURE, 0});

  // At (0, 6, 12) looking down -z, tilted 25.8 degrees toward the ground; 50 degrees of
  // vertical field of view, near plane 0.1 and far plane 1000.
  const float a = static_cast<float>(o.width) / static_cast<float>(o.height);
  // Unlike the instances, these matrices go column by column. The second is the inverse
  // projection: 0.4663077 is tan 25°, and the last entries are (0.1 − 1000) / 200 and (0.1 + 1000)
  // / 200.
  messages.push_back(inbound::Camera{
      {1, 0, 0, 0, 0, 0.9004471f, -0.4349655f, 0, 0, 0.4349655f, 0.9004471f, 0, 0, 6, 12, 1},
      {a * 0.4663077f, 0, 0, 0, 0, 0.4663077f, 0, 0, 0, 0, 0, -4.9995f, 0, 0, -1, 5.0005f}});
  messages.push_back(inbound::View{o.width, o.height});
  Settings settings;
  settings.bounces = o.bounces;
  settings.samples = o.samples;
  settings.frame_interval = 33;
  settings.brightest = 24;
  settings.min_roughness = 0.03f;
  messages.push_back(inbound::Settings{settings});
  return messages;
}

}  // namespace quorrin::bench
