#include "scene/scene.h"

#include <gtest/gtest.h>

#include <string>

namespace quorrin {
namespace {

inbound::Mesh mesh(std::uint32_t id) {
  Mesh m;
  m.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  m.indices = {0, 1, 2};
  return {id, m};
}

inbound::Texture texture(std::uint32_t id) {
  return {id, {{1, 2, 3, 4}, 1, 1, TextureFormat::Linear8}};
}

inbound::Environment sky(std::uint32_t texture) { return {{0.5f, 0.5f, 1}, 2, texture, 0.25f}; }

std::string describe(const Outcome& outcome) {
  if (std::holds_alternative<outcome::Applied>(outcome)) return "applied";
  if (auto* ack = std::get_if<outcome::Acknowledged>(&outcome))
    return "acknowledged " + std::to_string(ack->frame_seq);
  if (std::holds_alternative<outcome::Quit>(outcome)) return "quit";
  return "ignored";
}

std::string describe(const Changes& c) {
  std::string s;
  auto add = [&](bool set, const char* name) {
    if (set) s += s.empty() ? name : std::string(" ") + name;
  };
  add(c.geometry, "geometry");
  add(c.instances, "instances");
  add(c.materials, "materials");
  add(c.textures, "textures");
  add(c.lights, "lights");
  add(c.view_size, "view_size");
  add(c.restart, "restart");
  return s.empty() ? "none" : s;
}

// Mesh 1, material 2 and texture 3 stored, a view of 800 × 600, no sky picture, no flags.
Scene stocked() {
  Scene scene;
  (void)scene.apply(mesh(1));
  (void)scene.apply(inbound::Material{2, {}});
  (void)scene.apply(texture(3));
  (void)scene.apply(inbound::View{800, 600});
  scene.changes.clear();
  return scene;
}

TEST(Scene, FlagsSetByEachMessage) {
  struct Case {
    const char* name;
    Inbound message;
    std::string changes, outcome;
  } cases[] = {
      {"new mesh", mesh(4), "geometry instances restart", "applied"},
      {"stored mesh again", mesh(1), "geometry instances restart", "applied"},
      {"remove stored mesh", inbound::RemoveMesh{1}, "geometry instances restart", "applied"},
      {"remove absent mesh", inbound::RemoveMesh{9}, "restart", "applied"},
      {"new material", inbound::Material{5, {}}, "materials restart", "applied"},
      {"identical material", inbound::Material{2, {}}, "materials restart", "applied"},
      {"remove stored material", inbound::RemoveMaterial{2}, "instances materials restart",
       "applied"},
      {"remove absent material", inbound::RemoveMaterial{9}, "restart", "applied"},
      {"new texture", texture(6), "materials textures restart", "applied"},
      {"stored texture again", texture(3), "materials textures restart", "applied"},
      {"remove stored texture", inbound::RemoveTexture{3}, "materials textures restart", "applied"},
      {"remove absent texture", inbound::RemoveTexture{9}, "restart", "applied"},
      {"instances", inbound::Instances{{Instance{{}, 1, 2}}}, "instances restart", "applied"},
      {"no instances", inbound::Instances{}, "instances restart", "applied"},
      {"lights", inbound::Lights{{Light{}}}, "lights restart", "applied"},
      {"camera", inbound::Camera{}, "restart", "applied"},
      {"lens", inbound::Lens{0.1f, 2}, "restart", "applied"},
      {"sky keeping no picture", sky(NO_TEXTURE), "restart", "applied"},
      {"sky picture from none to 7", sky(7), "textures restart", "applied"},
      {"same view size", inbound::View{800, 600}, "restart", "applied"},
      {"new view size", inbound::View{800, 601}, "view_size restart", "applied"},
      {"settings as they are", inbound::Settings{}, "restart", "applied"},
      {"hello", inbound::Hello{2}, "none", "ignored"},
      {"frame ack", inbound::FrameAck{5}, "none", "acknowledged 5"},
      {"quit", inbound::Quit{}, "none", "quit"},
  };
  for (Case& c : cases) {
    Scene scene = stocked();
    EXPECT_EQ(describe(scene.apply(std::move(c.message))), c.outcome) << c.name;
    EXPECT_EQ(describe(scene.changes), c.changes) << c.name;
  }
}

TEST(Scene, FlagsAccumulateUntilCleared) {
  Scene scene;
  EXPECT_FALSE(scene.changes.any());
  (void)scene.apply(inbound::Lights{});
  (void)scene.apply(inbound::View{4, 4});
  EXPECT_EQ(describe(scene.changes), "lights view_size restart");
  scene.changes.clear();
  EXPECT_FALSE(scene.changes.any());
}

TEST(Scene, MeshRevisions) {
  Scene scene;
  (void)scene.apply(mesh(5));
  (void)scene.apply(mesh(3));
  (void)scene.apply(mesh(5));
  using Revisions = std::map<std::uint32_t, std::uint64_t>;
  EXPECT_EQ(scene.mesh_revisions(), (Revisions{{3, 2}, {5, 3}}));
  EXPECT_EQ(scene.revision_counter(), 3u);
  std::vector<std::uint32_t> order;
  for (const auto& [id, m] : scene.meshes()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{3, 5}));

  (void)scene.apply(inbound::RemoveMesh{9});  // never sent
  EXPECT_EQ(scene.revision_counter(), 3u);
  (void)scene.apply(inbound::RemoveMesh{3});
  EXPECT_EQ(scene.mesh_revisions(), (Revisions{{5, 3}}));
  EXPECT_EQ(scene.meshes().size(), 1u);
  (void)scene.apply(mesh(3));  // a returning id gets a fresh revision
  EXPECT_EQ(scene.mesh_revisions(), (Revisions{{3, 4}, {5, 3}}));
}

TEST(Scene, ReplacedContentIsTheNewOne) {
  Scene scene;
  inbound::Mesh bigger = mesh(1);
  bigger.mesh.indices = {0, 1, 2, 2, 1, 0};
  (void)scene.apply(mesh(1));
  (void)scene.apply(bigger);
  EXPECT_EQ(scene.meshes().at(1), bigger.mesh);
  Material red;
  red.base_colour = {1, 0, 0, 1};
  (void)scene.apply(inbound::Material{2, {}});
  (void)scene.apply(inbound::Material{2, red});
  EXPECT_EQ(scene.materials().at(2), red);
  (void)scene.apply(inbound::Lights{{Light{}, Light{}}});
  (void)scene.apply(inbound::Lights{{Light{}}});
  EXPECT_EQ(scene.lights().size(), 1u);
  (void)scene.apply(texture(9));
  (void)scene.apply(texture(4));
  std::vector<std::uint32_t> order;
  for (const auto& [id, t] : scene.textures()) order.push_back(id);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 9}));
}

TEST(Scene, DrawableInstancesNameStoredMeshes) {
  Scene scene;
  (void)scene.apply(mesh(1));
  // Material 77 names nothing; that is not tested here.
  const std::vector<Instance> list = {{{}, 4, 0}, {{}, 1, 77}, {{}, 4, 1}, {{}, 2, 0}};
  (void)scene.apply(inbound::Instances{list});
  EXPECT_EQ(scene.drawable(), (std::vector<Instance>{list[1]}));
  (void)scene.apply(mesh(4));
  EXPECT_EQ(scene.drawable(), (std::vector<Instance>{list[0], list[1], list[2]}));
  (void)scene.apply(inbound::RemoveMesh{1});
  EXPECT_EQ(scene.drawable(), (std::vector<Instance>{list[0], list[2]}));
  EXPECT_EQ(scene.instances(), list);
}

TEST(Scene, InitialValuesAndWhatIsKnown) {
  Scene scene;
  EXPECT_EQ(scene.settings(), (Settings{6, 4096, 33, 24, 0.03f, false, false, false, false}));
  EXPECT_EQ(scene.sky_colour(), (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(scene.sky_intensity(), 1.0f);
  EXPECT_EQ(scene.sky_texture(), NO_TEXTURE);
  EXPECT_EQ(scene.sky_rotation(), 0.0f);
  EXPECT_FALSE(scene.camera_known());
  EXPECT_FALSE(scene.view_known());

  std::array<float, 16> matrix = {};
  matrix[12] = 3;
  (void)scene.apply(inbound::Camera{matrix, {}});
  EXPECT_TRUE(scene.camera_known());
  EXPECT_FALSE(scene.view_known());
  EXPECT_EQ(scene.camera_matrix(), matrix);

  (void)scene.apply(sky(7));
  EXPECT_EQ(scene.sky_texture(), 7u);
  EXPECT_EQ(scene.sky_intensity(), 2.0f);
  EXPECT_EQ(scene.sky_rotation(), 0.25f);

  (void)scene.apply(inbound::View{800, 600});
  EXPECT_TRUE(scene.view_known());
  EXPECT_EQ(scene.view_width(), 800u);
  EXPECT_EQ(scene.view_height(), 600u);

  Settings settings;
  settings.samples = 1;
  (void)scene.apply(inbound::Settings{settings});
  EXPECT_EQ(scene.settings(), settings);
}

}  // namespace
}  // namespace quorrin
