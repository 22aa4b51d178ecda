/*
 * Checks how materials become the records the kernel reads. gpu_material converts one material,
 * taking layer numbers from a finished layer table; fold_features adds what a material needs to a
 * set of flags; material_list does both for the materials that drawable instances use and numbers
 * them by first use. Layers must therefore be assigned before records are built. The helpers at
 * the top group record fields so that one comparison covers several.
 */
#include "upload/material_records.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace quorrin::upload {
namespace {

using V3 = std::array<float, 3>;
using V4 = std::array<float, 4>;

// The record's scalars by what they hold: opacity and the emissive intensity, the surface
// parameters, the alpha fields and the coat.
V4 colour_extras(const GpuMaterial& g) { return {g.opacity, g.emissive_intensity, g.specular, 0}; }
V4 surface(const GpuMaterial& g) { return {g.roughness, g.metalness, g.transmission, g.ior}; }
V3 alpha(const GpuMaterial& g) { return {g.alpha_cutoff, g.transparent, g.catcher}; }
V4 coat(const GpuMaterial& g) {
  return {g.clearcoat, g.clearcoat_roughness, g.normal_scale[0], g.normal_scale[1]};
}
// Listed in slot order, so position s here belongs to the rows uv[2s] and uv[2s + 1].
std::array<std::int32_t, 8> layers_of(const GpuMaterial& g) {
  return {g.base_map,   g.roughness_map, g.metalness_map, g.emissive_map,
          g.normal_map, g.alpha_map,     g.clearcoat_map, g.clearcoat_roughness_map};
}

// Compares bytes rather than values, so 0 and -0 count as different and all fields take part.
bool same(const GpuMaterial& a, const GpuMaterial& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Records depend on whether a texture is stored and on its format, not on its picture, so zero
// texels will do.
Texture one_texel(TextureFormat format) {
  Texture t;
  t.width = t.height = 1;
  t.format = format;
  t.texels.assign(4, 0);
  return t;
}

TEST(MaterialRecords, EveryFieldLandsWhereTheKernelReadsIt) {
  // The numbers are nearly all different, so a value that lands in the wrong field is noticed.
  Material m;
  m.base_colour = {0.1f, 0.2f, 0.3f, 0.4f};
  m.emissive = {1, 2, 3, 4};
  m.params = {0.25f, 0.5f, 0.75f, 1.33f};
  m.alpha_test = 0.6f;
  m.flags = MATERIAL_MAP_ALPHA | MATERIAL_SHADOW_CATCHER;
  m.normal_scale = {-1, 2};
  m.clearcoat = 0.7f;
  m.clearcoat_roughness = 0.8f;
  m.specular = 0.9f;
  m.specular_colour = {5, 6, 7};
  m.maps[SLOT_BASE] = {3, {1, 2, 3, 4, 5, 6}, {Wrap::Clamp, Wrap::Mirror}};
  m.maps[SLOT_ROUGHNESS].texture = 3;
  m.maps[SLOT_CLEARCOAT_ROUGHNESS] = {4, {7, 8, 9, 10, 11, 12}, {Wrap::Mirror, Wrap::Repeat}};
  m.maps[SLOT_ALPHA].texture = 99;  // not stored
  const std::map<std::uint32_t, Texture> textures = {{3, one_texel(TextureFormat::Srgb8)},
                                                     {4, one_texel(TextureFormat::Linear8)}};
  // Written by hand with numbers out of key order, so a record that merely counted its slots would
  // fail. Texture 3 appears twice because its two slots wrap differently.
  const MapLayers layers = {{{3, Wrap::Clamp, Wrap::Mirror}, 2},
                            {{3, Wrap::Repeat, Wrap::Repeat}, 0},
                            {{4, Wrap::Mirror, Wrap::Repeat}, 1}};

  GpuMaterial g = gpu_material(m, layers, textures);
  EXPECT_EQ(g.base, (V3{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(g.emissive, (V3{1, 2, 3}));
  EXPECT_EQ(g.specular_tint, (V3{5, 6, 7}));
  // The fourth components are split off: that of base_colour becomes the opacity and that of
  // emissive the intensity.
  EXPECT_EQ(colour_extras(g), (V4{0.4f, 4, 0.9f, 0}));
  EXPECT_EQ(surface(g), (V4{0.25f, 0.5f, 0.75f, 1.33f}));
  EXPECT_EQ(alpha(g), (V3{0.6f, 1, 1}));
  EXPECT_EQ(coat(g), (V4{0.7f, 0.8f, -1, 2}));
  // Base and roughness name the same texture but get layers 2 and 0 through their wraps. The alpha
  // slot names a texture that is not stored and gets -1, like the unused slots.
  EXPECT_EQ(layers_of(g), (std::array<std::int32_t, 8>{2, 0, -1, -1, -1, -1, -1, 1}));
  // Each slot takes two rows: three transform numbers and then the wrap code for u in the first
  // row and v in the second. The codes are 0 for Repeat, 1 for Clamp and 2 for Mirror.
  EXPECT_EQ(g.uv[0], (V4{1, 2, 3, 1}));
  EXPECT_EQ(g.uv[1], (V4{4, 5, 6, 2}));
  EXPECT_EQ(g.uv[2], (V4{1, 0, 0, 0}));  // identity, Repeat
  EXPECT_EQ(g.uv[3], (V4{0, 1, 0, 0}));
  // The clearcoat roughness slot is number 7, so its rows start at 2 × 7 = 14.
  EXPECT_EQ(g.uv[14], (V4{7, 8, 9, 2}));
  EXPECT_EQ(g.uv[15], (V4{10, 11, 12, 0}));
}

TEST(MaterialRecords, FallbackIsMidGreyNotTheDecodingDefaults) {
  // Empty tables are enough, because no slot of the fallback names a texture.
  GpuMaterial g = gpu_material(fallback_material(), {}, {});
  EXPECT_EQ(g.base, (V3{0.8f, 0.8f, 0.8f}));
  EXPECT_EQ(g.emissive, (V3{0, 0, 0}));
  EXPECT_EQ(g.specular_tint, (V3{1, 1, 1}));
  EXPECT_EQ(colour_extras(g), (V4{1, 0, 1, 0}));
  EXPECT_EQ(surface(g), (V4{0.5f, 0, 0, 1.5f}));
  EXPECT_EQ(layers_of(g), (std::array<std::int32_t, 8>{-1, -1, -1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(alpha(g), (V3{0, 0, 0}));
  EXPECT_EQ(coat(g), (V4{0, 0, 1, 1}));
  for (int s = 0; s < 8; ++s) {
    EXPECT_EQ(g.uv[2 * s], (V4{1, 0, 0, 0}));
    EXPECT_EQ(g.uv[2 * s + 1], (V4{0, 1, 0, 0}));
  }
}

TEST(MaterialRecords, FeatureFlagsOfSingleMaterials) {
  // Starts from a default material and fresh flags each time, so a result shows the effect of that
  // one change.
  auto with = [](auto change) {
    Material m;
    change(m);
    Features f;
    fold_features(f, m);
    return f;
  };
  // The members stand for letting light through, shadow catcher, clearcoat and normal map, in that
  // order.
  const Features none{}, see{true, false, false, false};
  // A transparent material lets light through only with an opacity below 1 or a map for it.
  EXPECT_EQ(with([](Material& m) { m.flags = MATERIAL_MAP_ALPHA; }), none);
  EXPECT_EQ(with([](Material& m) {
              m.flags = MATERIAL_MAP_ALPHA;
              m.alpha_test = 0.5f;
            }),
            see);
  // An alpha test counts even without the transparency flag, whereas an opacity below 1 has no
  // effect without it.
  EXPECT_EQ(with([](Material& m) { m.alpha_test = 0.5f; }), see);
  EXPECT_EQ(with([](Material& m) {
              m.flags = MATERIAL_MAP_ALPHA;
              m.base_colour[3] = 0.5f;
            }),
            see);
  EXPECT_EQ(with([](Material& m) { m.base_colour[3] = 0.5f; }), none);
  // A slot names a texture by its id alone, stored or not.
  EXPECT_EQ(with([](Material& m) {
              m.flags = MATERIAL_MAP_ALPHA;
              m.maps[SLOT_BASE].texture = 12;
            }),
            see);
  // Id 0 is a real texture. What marks a slot as empty is the top bit, as in the 0x80000000 case
  // below.
  EXPECT_EQ(with([](Material& m) {
              m.flags = MATERIAL_MAP_ALPHA;
              m.maps[SLOT_ALPHA].texture = 0;
            }),
            see);
  EXPECT_EQ(with([](Material& m) {
              m.flags = MATERIAL_MAP_ALPHA;
              m.maps[SLOT_ALPHA].texture = 0x80000000u;
            }),
            none);
  EXPECT_EQ(with([](Material& m) { m.flags = MATERIAL_SHADOW_CATCHER; }),
            (Features{false, true, false, false}));
  EXPECT_EQ(with([](Material& m) { m.clearcoat = 0.1f; }), (Features{false, false, true, false}));
  EXPECT_EQ(with([](Material& m) { m.maps[SLOT_NORMAL].texture = 4; }),
            (Features{false, false, false, true}));
}

Instance placed(std::uint32_t material) {
  Instance i;
  i.material = material;
  return i;
}

TEST(MaterialRecords, ListNumbersMaterialsByFirstUseWithFallbackForMissingOnes) {
  std::map<std::uint32_t, Material> materials;
  materials[5].clearcoat = 0.5f;
  materials[2].flags = MATERIAL_SHADOW_CATCHER;
  materials[8].maps[SLOT_NORMAL].texture = 1;  // stored but unused: folds nothing
  const std::vector<Instance> drawable = {placed(5), placed(9), placed(5), placed(2)};

  MaterialList list = material_list(drawable, materials, {}, {});
  // Material 5 is used twice but numbered once. Material 9 is not stored, yet keeps a number of
  // its own, so its instances have a record to point at.
  EXPECT_EQ(list.index, (std::map<std::uint32_t, std::uint32_t>{{5, 0}, {9, 1}, {2, 2}}));
  ASSERT_EQ(list.records.size(), 3u);
  EXPECT_TRUE(same(list.records[0], gpu_material(materials[5], {}, {})));
  EXPECT_TRUE(same(list.records[1], gpu_material(fallback_material(), {}, {})));
  EXPECT_TRUE(same(list.records[2], gpu_material(materials[2], {}, {})));
  // The flags combine over the list: the coat comes from material 5 and the catcher from material
  // 2. The normal map of unused material 8 adds nothing.
  EXPECT_EQ(list.features, (Features{false, true, true, false}));

  MaterialList empty = material_list({}, materials, {}, {});
  EXPECT_TRUE(empty.index.empty());
  // Without instances the list still holds one record, the fallback, although no index refers to
  // it and no flag is set.
  ASSERT_EQ(empty.records.size(), 1u);
  EXPECT_TRUE(same(empty.records[0], gpu_material(fallback_material(), {}, {})));
  EXPECT_EQ(empty.features, Features{});
}

}  // namespace
}  // namespace quorrin::upload
