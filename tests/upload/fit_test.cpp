#include "upload/fit.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <functional>

namespace quorrin::upload {
namespace {

constexpr std::uint64_t KIB = 1024, MIB = KIB * KIB;
constexpr std::array<float, 12> IDENTITY = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// A mesh of `vertices` vertices on the x axis and `triangles` triangles over the first three.
void add_mesh(Scene& scene, std::uint32_t id, std::uint32_t vertices, std::uint32_t triangles) {
  Mesh mesh;
  for (std::uint32_t i = 0; i < vertices; ++i)
    mesh.positions.insert(mesh.positions.end(), {float(i), 0, 0});
  for (std::uint32_t t = 0; t < triangles; ++t) mesh.indices.insert(mesh.indices.end(), {0, 1, 2});
  scene.apply(inbound::Mesh{id, std::move(mesh)});
}

void place(Scene& scene, std::uint32_t copies, std::uint32_t material = 1) {
  scene.apply(inbound::Instances{std::vector<Instance>(copies, Instance{IDENTITY, 1, material})});
}

void add_material(Scene& scene, std::uint32_t id, Material material) {
  scene.apply(inbound::Material{id, material});
}

std::string too_large(const char* what, const char* need, const char* allows) {
  return fmt::format(
      "scene too large for this GPU: the {} need {} in one buffer, the device allows {}", what,
      need, allows);
}

struct Case {
  const char* name;
  std::function<void(Scene&)> build;
  Allowance allowance;
  std::string expected;  // empty: the scene fits
  bool emitter_sampling = true;
};

TEST(SceneFit, TheFirstBufferOverTheLimitIsNamedWithItsSizeAndTheLimit) {
  const Allowance small{KIB, MIB};
  Material shining, catcher;
  shining.emissive = {1, 1, 1, 1};
  catcher.flags = MATERIAL_SHADOW_CATCHER;
  const Case cases[] = {
      {"vertices", [](Scene& s) { add_mesh(s, 1, 48, 1); }, small,
       too_large("vertices", "1.5 KiB", "1 KiB")},
      {"triangles", [](Scene& s) { add_mesh(s, 1, 4, 32); }, small,
       too_large("triangles", "1.5 KiB", "1 KiB")},
      {"exactly at the limit", [](Scene& s) { add_mesh(s, 1, 32, 1); }, small, ""},
      {"instances",
       [](Scene& s) {
         add_mesh(s, 1, 3, 1);
         place(s, 24);
       },
       small, too_large("instances", "1.5 KiB", "1 KiB")},
      {"lamps", [](Scene& s) { s.apply(inbound::Lights{std::vector<Light>(16)}); }, small,
       too_large("lights", "1.5 KiB", "1 KiB")},
      {"emissive triangles",
       [&](Scene& s) {
         add_mesh(s, 1, 3, 16);
         add_material(s, 1, shining);
         place(s, 1);
       },
       small, too_large("lights", "1.5 KiB", "1 KiB")},
      {"emissive triangles not sampled",
       [&](Scene& s) {
         add_mesh(s, 1, 3, 16);
         add_material(s, 1, shining);
         place(s, 1);
       },
       small, "", false},
      {"running sums",
       [](Scene& s) {
         s.apply(inbound::View{8, 16});
       },
       small, too_large("picture's running sums", "2 KiB", "1 KiB")},
      {"running sums with catchers",
       [&](Scene& s) {
         add_mesh(s, 1, 3, 1);
         add_material(s, 1, catcher);
         place(s, 1);
         s.apply(inbound::View{4, 8});
       },
       small, too_large("picture's running sums", "2 KiB", "1 KiB")},
      {"readback rows",
       [](Scene& s) {
         s.apply(inbound::View{8, 20});
       },
       Allowance{MIB, 4 * KIB}, too_large("picture's readback rows", "5 KiB", "4 KiB")},
      {"a storage buffer within the binding but over the buffer size",
       [](Scene& s) { add_mesh(s, 1, 4, 32); }, Allowance{MIB, KIB},
       too_large("triangles", "1.5 KiB", "1 KiB")},
  };
  for (const Case& c : cases) {
    Scene scene;
    c.build(scene);
    EXPECT_EQ(scene_misfit(scene, c.allowance, c.emitter_sampling).value_or(""), c.expected)
        << c.name;
    EXPECT_EQ(scene_misfit(scene, {MIB, MIB}, c.emitter_sampling), std::nullopt) << c.name;
  }
}

TEST(SceneFit, NodesAreCheckedAgainstTheLimitAndTheEntriesReach) {
  const Allowance lavapipe{128 * MIB, 256 * MIB};
  EXPECT_EQ(nodes_misfit(2 * MIB, lavapipe), std::nullopt);  // 128 MiB of nodes
  EXPECT_EQ(nodes_misfit(3 * MIB, lavapipe).value_or(""),
            too_large("BVH nodes", "192 MiB", "128 MiB"));
  EXPECT_EQ(nodes_misfit(3 * MIB + 1, lavapipe).value_or(""),
            too_large("BVH nodes", "192 MiB", "128 MiB"));
  EXPECT_EQ(nodes_misfit(2 * MIB + 1, lavapipe).value_or(""),
            too_large("BVH nodes", "134217792 bytes", "134217728 bytes"));  // just over
  const Allowance huge{UINT64_MAX, UINT64_MAX};
  EXPECT_EQ(nodes_misfit(std::uint64_t{1} << 28, huge), std::nullopt);
  EXPECT_EQ(nodes_misfit((std::uint64_t{1} << 28) + 1, huge).value_or(""),
            "scene too large: 268435457 BVH nodes, the BVH addresses at most 268435456");
}

}  // namespace
}  // namespace quorrin::upload
