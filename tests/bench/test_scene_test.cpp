#include "bench/test_scene.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorrin::bench {
namespace {

TEST(SphereMesh, CountsForFourAndOneHundredTwentyEightSegments) {
  struct Case {
    std::uint32_t segments, vertices, triangles;
  } cases[] = {{4, 15, 16}, {128, 65 * 129, 16384}};
  for (const Case& c : cases) {
    Mesh sphere = sphere_mesh(c.segments);
    EXPECT_EQ(sphere.positions.size(), 3u * c.vertices) << c.segments;
    EXPECT_EQ(sphere.normals->size(), 3u * c.vertices) << c.segments;
    EXPECT_EQ(sphere.uvs->size(), 2u * c.vertices) << c.segments;
    EXPECT_EQ(sphere.indices.size(), 3u * c.triangles) << c.segments;
    for (std::uint32_t index : sphere.indices) ASSERT_LT(index, c.vertices);
  }
}

TEST(SphereMesh, UnitRadiusWithPolesOnTheVerticalAxis) {
  Mesh sphere = sphere_mesh(4);
  for (std::size_t i = 0; i < sphere.positions.size(); i += 3) {
    const float* p = &sphere.positions[i];
    EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1.0f, 1e-6f);
  }
  EXPECT_FLOAT_EQ(sphere.positions[1], 1.0f);                             // ring 0: the top
  EXPECT_FLOAT_EQ(sphere.positions[sphere.positions.size() - 2], -1.0f);  // last ring: the bottom
}

TEST(TestScene, GroundAndOneHundredSpheresInThreeMaterials) {
  std::vector<Inbound> messages = test_scene({});
  const auto& placed = std::get<inbound::Instances>(messages[6]).instances;
  ASSERT_EQ(placed.size(), 101u);
  EXPECT_EQ(placed[0].mesh, 0u);
  EXPECT_EQ(placed[1].material, 1u);   // i = 0, j = 0
  EXPECT_EQ(placed[2].material, 2u);   // i = 0, j = 1
  EXPECT_EQ(placed[12].material, 3u);  // i = 1, j = 1
  EXPECT_FLOAT_EQ(placed[100].transform[3], -5.4f + 1.2f * 9);
  const auto& lamps = std::get<inbound::Lights>(messages[7]).lights;
  ASSERT_EQ(lamps.size(), 2u);
  EXPECT_EQ(lamps[0].kind, LightKind::Directional);
  EXPECT_EQ(std::get<inbound::Environment>(messages[8]).texture, NO_TEXTURE);
}

TEST(TestScene, WithTheSkyThePointLampIsTheOnlyLamp) {
  std::vector<Inbound> messages = test_scene({.sky = true});
  const auto& sky = std::get<inbound::Texture>(messages[7]);
  EXPECT_EQ(sky.id, 100u);
  EXPECT_EQ(sky.texture.texels.size(), 2048u * 1024 * 16);
  const auto& lamps = std::get<inbound::Lights>(messages[8]).lights;
  ASSERT_EQ(lamps.size(), 1u);
  EXPECT_EQ(lamps[0].kind, LightKind::Point);
  EXPECT_EQ(std::get<inbound::Environment>(messages[9]).texture, 100u);
}

TEST(SkyPicture, SunAboveGreyBelow) {
  Texture sky = sky_picture();
  auto texel = [&](std::uint32_t column, std::uint32_t row) {
    const float* f =
        reinterpret_cast<const float*>(sky.texels.data()) + (std::size_t{row} * 2048 + column) * 4;
    return std::array<float, 4>{f[0], f[1], f[2], f[3]};
  };
  EXPECT_EQ(texel(0, 0), (std::array<float, 4>{0.18f, 0.17f, 0.16f, 1}));  // looking down
  // The sun: elevation asin(0.5735765) = 35 degrees, azimuth atan2(0.5265408, 0.6275069) = 40.
  const auto row = static_cast<std::uint32_t>((35.0 / 180.0 + 0.5) * 1024);
  const auto column = static_cast<std::uint32_t>((40.0 / 360.0 + 0.5) * 2048);
  EXPECT_EQ(texel(column, row), (std::array<float, 4>{3000, 2800, 2500, 1}));
}

}  // namespace
}  // namespace quorrin::bench
