#include <gtest/gtest.h>

#include "gpu/inspection.h"
#include "support/scenes.h"

namespace quorrin::test {
namespace {

gpu::Renderer fresh_renderer() {
  auto created = gpu::Renderer::create();
  EXPECT_TRUE(created) << created.error();
  return std::move(*created);
}

TEST(Pictures, DiffuseSphereInAWhiteFurnaceShowsItsAlbedo) {
  gpu::Renderer r = fresh_renderer();
  Scene scene = sphere_scene(diffuse(0.5f, 0.25f, 0.75f), 16, 4);
  std::vector<float> rgba = render_all(r, scene);
  // Cosine-weighted sampling of a diffuse surface under a uniform sky has no variance.
  auto centre = pixel(rgba, 16, 8, 8);
  EXPECT_NEAR(centre[0], 0.5f, 0.005f);
  EXPECT_NEAR(centre[1], 0.25f, 0.005f);
  EXPECT_NEAR(centre[2], 0.75f, 0.005f);
  EXPECT_EQ(centre[3], 1.0f);
  EXPECT_NEAR(pixel(rgba, 16, 0, 0)[0], 1.0f, 0.005f);  // the sky itself
}

TEST(Pictures, TwoInstancesOfOneMeshWithTheirOwnMaterials) {
  gpu::Renderer r = fresh_renderer();
  Scene scene = sphere_scene(diffuse(1, 0, 0), 32, 2);
  scene.apply(inbound::Material{8, diffuse(0, 1, 0)});
  scene.apply(
      inbound::Instances{{placed(1, 7, 0.5f, -0.7f, 0, 0), placed(1, 8, 0.5f, 0.7f, 0, 0)}});
  std::vector<float> rgba = render_all(r, scene);
  auto left = pixel(rgba, 32, 8, 16), right = pixel(rgba, 32, 24, 16);
  EXPECT_GT(left[0], 0.9f);
  EXPECT_LT(left[1], 0.01f);
  EXPECT_GT(right[1], 0.9f);
  EXPECT_LT(right[0], 0.01f);
}

TEST(Pictures, AnInstanceWithoutAnInverseIsNotDrawn) {
  gpu::Renderer r = fresh_renderer();
  Scene scene = sphere_scene(diffuse(0.5f, 0.5f, 0.5f), 16, 1);
  scene.apply(inbound::Instances{{{{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 1, 7}}});  // flat in y
  std::vector<float> rgba = render_all(r, scene);
  EXPECT_EQ(gpu::Inspection(r).top_root(), bvh::NO_NODE);
  EXPECT_NEAR(pixel(rgba, 16, 8, 8)[0], 1.0f, 0.005f);
}

TEST(Pictures, RaysThatLeaveTheSceneAreTransparentOverTheHostsBackdrop) {
  gpu::Renderer r = fresh_renderer();
  Scene scene = sphere_scene(diffuse(0.5f, 0.5f, 0.5f), 16, 2);
  scene.apply(inbound::Settings{settings(2, true)});
  std::vector<float> rgba = render_all(r, scene);
  EXPECT_EQ(pixel(rgba, 16, 0, 0), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(pixel(rgba, 16, 8, 8)[3], 1.0f);
}

TEST(Pictures, AMeshReplacedUnderItsIdIsDrawnAnew) {
  gpu::Renderer r = fresh_renderer();
  Scene scene = sphere_scene(diffuse(0.5f, 0.5f, 0.5f), 16, 1);
  render_all(r, scene);
  const std::uint64_t first = gpu::Inspection(r).mesh_bvhs().at(1).first;
  // The same sphere moved off to the side inside its own vertices.
  Mesh moved = bench::sphere_mesh(64);
  for (std::size_t i = 0; i < moved.positions.size(); i += 3) moved.positions[i] += 10;
  scene.apply(inbound::Mesh{1, std::move(moved)});
  std::vector<float> rgba = render_all(r, scene);
  EXPECT_GT(gpu::Inspection(r).mesh_bvhs().at(1).first, first);
  EXPECT_NEAR(pixel(rgba, 16, 8, 8)[0], 1.0f, 0.005f);  // the sky where the sphere was
}

TEST(Pictures, BandsGiveTheSamePictureAsOnePass) {
  Scene scene = sphere_scene(diffuse(0.8f, 0.6f, 0.4f), 40, 3, {0.5f, 0.7f, 1.0f});
  scene.apply(inbound::Lights{{[] {
    Light sun;
    sun.kind = LightKind::Directional;
    sun.radiance = {2, 2, 2};
    sun.direction = {-0.3f, -1, -0.5f};
    return sun;
  }()}});
  gpu::Renderer whole = fresh_renderer();
  Scene copy = scene;
  std::vector<float> one = render_all(whole, copy);
  gpu::Renderer banded = fresh_renderer();
  banded.set_sample_ms(1000);  // 20 bands wanted; 40 rows allow 5 of 8 rows
  std::vector<float> five = render_all(banded, scene);
  EXPECT_EQ(one, five);
}

TEST(Pictures, MovingAnInstanceRebuildsOnlyTheTopLevel) {
  gpu::Renderer r = fresh_renderer();
  Scene scene = sphere_scene(diffuse(0.5f, 0.5f, 0.5f), 16, 1);
  render_all(r, scene);
  const bvh::Bvh* cached = &gpu::Inspection(r).mesh_bvhs().at(1).second;
  scene.apply(inbound::Instances{{placed(1, 7, 1, 5, 0, 0)}});
  EXPECT_FALSE(scene.changes.geometry);
  std::vector<float> rgba = render_all(r, scene);
  EXPECT_EQ(&gpu::Inspection(r).mesh_bvhs().at(1).second, cached);  // the mesh's hierarchy was kept
  EXPECT_NEAR(pixel(rgba, 16, 8, 8)[0], 1.0f, 0.005f);
}

TEST(Pictures, ReadbackDropsTheRowPadding) {
  gpu::Renderer r = fresh_renderer();
  Scene scene = sphere_scene(diffuse(0.5f, 0.5f, 0.5f), 33, 1);  // rows of 264 bytes in 512
  std::vector<float> rgba = render_all(r, scene);
  ASSERT_EQ(rgba.size(), 33u * 33 * 4);
  EXPECT_EQ(gpu::Inspection(r).target()->row_bytes(), 512u);
  for (std::uint32_t y = 0; y < 33; ++y) {
    EXPECT_NEAR(pixel(rgba, 33, 32, y)[0], 1.0f, 0.005f) << y;  // the right edge is sky
    EXPECT_NEAR(pixel(rgba, 33, 0, y)[0], 1.0f, 0.005f) << y;
  }
  EXPECT_NEAR(pixel(rgba, 33, 16, 16)[0], 0.5f, 0.005f);
}

TEST(Pictures, AMirrorWithoutARoughnessFloorReflectsASampledSky) {
  gpu::Renderer r = fresh_renderer();
  Material mirror = diffuse(1, 1, 1);
  mirror.params = {0, 1, 0, 1.5f};  // roughness 0, metal
  Scene scene = sphere_scene(mirror, 16, 8);
  // A uniform sky picture, so that reflected rays that leave are weighed against the sky's
  // sampling density.
  Texture sky;
  sky.width = 4;
  sky.height = 2;
  sky.format = TextureFormat::Float32;
  const float white[4] = {1, 1, 1, 1};
  for (int i = 0; i < 8; ++i)
    sky.texels.insert(sky.texels.end(), reinterpret_cast<const std::uint8_t*>(white),
                      reinterpret_cast<const std::uint8_t*>(white) + 16);
  scene.apply(inbound::Texture{5, sky});
  scene.apply(inbound::Environment{{1, 1, 1}, 1, 5, 0});
  Settings no_floor = settings(8);
  no_floor.min_roughness = 0;
  scene.apply(inbound::Settings{no_floor});
  std::vector<float> rgba = render_all(r, scene);
  for (std::uint32_t y = 6; y < 10; ++y) {
    for (std::uint32_t x = 6; x < 10; ++x)
      EXPECT_GT(pixel(rgba, 16, x, y)[0], 0.6f) << x << "," << y;
  }
}

}  // namespace
}  // namespace quorrin::test
