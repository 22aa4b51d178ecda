#include <gtest/gtest.h>

#include "gpu/inspection.h"
#include "support/scenes.h"

namespace quorrin::test {
namespace {

class Sync : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  // A renderer made with `options`, two passes into a new sphere scene.
  void start(const gpu::RendererOptions& options) {
    auto created = gpu::Renderer::create(options);
    ASSERT_TRUE(created) << created.error();
    r.emplace(std::move(*created));
    scene = sphere_scene(diffuse(0.5f, 0.5f, 0.5f), 16, 4);
    r->sync(scene);
    ASSERT_EQ(r->render(scene, 2), 2u);
    r->wait();
  }
  gpu::Inspection look() { return gpu::Inspection(*r); }
  std::optional<gpu::Renderer> r;
  Scene scene;
};

TEST_F(Sync, WithNothingChangedKeepsTheBindGroupAndTheSamples) {
  EXPECT_TRUE(look().has_group());
  r->sync(scene);
  EXPECT_TRUE(look().has_group());
  EXPECT_EQ(r->accumulated(), 2u);
}

TEST_F(Sync, ARestartAloneKeepsTheResourcesButStartsThePictureAgain) {
  scene.apply(inbound::Camera{camera_looking_down_z(5)});
  r->sync(scene);
  EXPECT_TRUE(look().has_group());
  EXPECT_EQ(r->accumulated(), 0u);
  EXPECT_EQ(scene.changes, Changes{});
}

TEST_F(Sync, NewLampsDropTheBindGroup) {
  Light lamp;
  lamp.kind = LightKind::Point;
  Light rect;
  rect.kind = LightKind::Rect;
  rect.rect_half_width = {1, 0, 0};
  rect.rect_half_height = {0, 0, 1};
  scene.apply(inbound::Lights{{lamp, rect}});
  r->sync(scene);
  EXPECT_FALSE(look().has_group());
  EXPECT_EQ(look().lamps().size(), 2u);
  EXPECT_EQ(look().rect_lamps(), 1u);
  EXPECT_EQ(r->accumulated(), 0u);
}

TEST_F(Sync, AShadowCatcherQuadruplesTheAccumulation) {
  auto accumulation_size = [&] {
    return r->read_values(gpu::Values::Accumulation).value_or(std::vector<float>()).size();
  };
  EXPECT_EQ(accumulation_size(), 16u * 16 * 4);
  Material catcher = diffuse(0.5f, 0.5f, 0.5f);
  catcher.flags = MATERIAL_SHADOW_CATCHER;
  scene.apply(inbound::Material{7, catcher});
  r->sync(scene);
  EXPECT_TRUE(r->catchers());
  EXPECT_EQ(accumulation_size(), 16u * 16 * 16);
  ASSERT_GT(r->render(scene, 1), 0u);
  r->wait();
  EXPECT_EQ(accumulation_size(), 16u * 16 * 16);
  EXPECT_EQ(r->failure(), std::nullopt);
}

TEST_F(Sync, RenderStopsAtTheSampleCount) {
  EXPECT_EQ(r->render(scene, 20), 2u);  // 4 samples, 2 already there
  EXPECT_EQ(r->accumulated(), 4u);
  EXPECT_EQ(r->render(scene, 8), 0u);
  r->wait();
}

TEST_F(Sync, ATurnsWorthOfBandsAtATimeAndTheUnfinishedPassDroppedByARestart) {
  r->set_sample_ms(1000);  // two bands of 8 rows, far more than a turn each
  EXPECT_EQ(r->render(scene, 8, 14), 0u);
  EXPECT_TRUE(r->pass_underway());
  EXPECT_EQ(r->render(scene, 8, 14), 1u);  // its last band: the pass counts, none begins
  EXPECT_FALSE(r->pass_underway());
  EXPECT_EQ(r->accumulated(), 3u);

  EXPECT_EQ(r->render(scene, 8, 14), 0u);
  scene.apply(inbound::Camera{camera_looking_down_z(5)});
  r->sync(scene);
  EXPECT_FALSE(r->pass_underway());
  EXPECT_EQ(r->accumulated(), 0u);
  // A preview draws over the first pass's bands: they are queued again after it.
  EXPECT_EQ(r->render(scene, 8, 14), 0u);
  EXPECT_TRUE(r->preview(scene, 2));
  EXPECT_FALSE(r->pass_underway());
  EXPECT_EQ(r->accumulated(), 0u);
  r->wait();
  EXPECT_EQ(r->failure(), std::nullopt);
}

TEST_F(Sync, AKeyIsCompiledOnceOnFirstUse) {
  Material coated = diffuse(0.5f, 0.5f, 0.5f);
  coated.clearcoat = 1;
  scene.apply(inbound::Material{7, coated});
  Settings detail = settings(4);
  detail.clearcoat = true;
  scene.apply(inbound::Settings{detail});
  r->sync(scene);
  EXPECT_EQ(look().pipeline(scene), gpu::Switches{.clearcoat = true}.key());
  EXPECT_EQ(look().pipeline(scene), gpu::Switches{.clearcoat = true}.key());
  EXPECT_EQ(look().pipelines().size(), 3u);
  detail.clearcoat = false;  // the switch off: the plain kernel again
  scene.apply(inbound::Settings{detail});
  EXPECT_EQ(look().pipeline(scene), 0u);
  EXPECT_EQ(look().pipelines().size(), 3u);
}

// With more maps in use than there are layers, a material edit that uses the same maps
// resamples nothing; one that uses another map builds the layers again.
TEST_F(Sync, MapsBeyondTheLayerLimitAreRebuiltOnlyWhenTheMapsInUseChange) {
  start({.layer_cap = 2});
  Texture texel;
  texel.width = texel.height = 1;
  texel.texels = {200, 100, 50, 255};
  for (std::uint32_t id = 0; id < 4; ++id) scene.apply(inbound::Texture{id, texel});
  for (std::uint32_t id = 0; id < 3; ++id) {
    Material mapped = diffuse(0.5f, 0.5f, 0.5f);
    mapped.maps[SLOT_BASE].texture = id;
    scene.apply(inbound::Material{10 + id, mapped});
  }
  r->sync(scene);
  const WGPUTexture built = look().map_texture();

  Material edited = scene.materials().at(12);
  edited.params[0] = 0.9f;  // roughness
  scene.apply(inbound::Material{12, edited});
  r->sync(scene);
  EXPECT_EQ(look().map_texture(), built);

  edited.maps[SLOT_BASE].texture = 3;
  scene.apply(inbound::Material{12, edited});
  r->sync(scene);
  EXPECT_NE(look().map_texture(), built);
  EXPECT_EQ(r->failure(), std::nullopt);
}

}  // namespace
}  // namespace quorrin::test
