/*
 * Follows a material's texture references to layer numbers and layer bytes. map_keys collects the
 * distinct combinations of texture, wraps and encoding that materials use, assign_layers numbers
 * them in key order up to a limit, and slot_layer looks a slot's number up again. layer_texels
 * makes the bytes for one key. The lookup depends on slot_layer forming the same key as map_keys
 * did, so the tests run these steps together.
 */
#include "upload/map_layers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "upload/map_resample.h"
#include "upload/srgb.h"

namespace quorrin::upload {
namespace {

// The default is one RGBA texel with four different bytes, so swapped channels show. A Float32
// texture needs 16 bytes instead, which the caller passes.
Texture texture(TextureFormat format, std::vector<std::uint8_t> texels = {128, 64, 0, 200}) {
  Texture t;
  t.width = 1;
  t.height = 1;
  t.format = format;
  t.texels.assign(texels.begin(), texels.end());
  return t;
}

// Wraps default to Repeat in both directions, so tests that are not about wrapping can name the
// texture id alone.
MapRef map(std::uint32_t id, Wrap u = Wrap::Repeat, Wrap v = Wrap::Repeat) {
  MapRef m;
  m.texture = id;
  m.wrap = {u, v};
  return m;
}

constexpr Wrap R = Wrap::Repeat, C = Wrap::Clamp, M = Wrap::Mirror;

TEST(MapLayers, KeysOrderByTextureThenWrapsAndTwoWrapsTakeTwoLayers) {
  std::map<std::uint32_t, Texture> textures = {{5, texture(TextureFormat::Srgb8)},
                                               {2, texture(TextureFormat::Srgb8)}};
  std::map<std::uint32_t, Material> materials;
  materials[1].maps[SLOT_ROUGHNESS] = map(5, R, R);
  materials[2].maps[SLOT_METALNESS] = map(5, C, R);
  materials[2].maps[SLOT_NORMAL] = map(2, M, C);
  materials[3].maps[SLOT_ALPHA] = map(5, R, R);  // merges with material 1's key

  // Four references give three keys. Texture 2 comes first although a later material names it, and
  // for texture 5 Repeat sorts before Clamp, which gives layers 0, 1 and 2.
  MapLayers layers = assign_layers(map_keys(materials, textures, NO_TEXTURE), 256);
  EXPECT_EQ(layers, (MapLayers{{{2, M, C}, 0}, {{5, R, R}, 1}, {{5, C, R}, 2}}));
  EXPECT_EQ(slot_layer(map(5, C, R), SLOT_METALNESS, layers, textures), 2);
}

TEST(MapLayers, SkipsSkyPictureMissingTexturesAndIdsWithTheTopBitSet) {
  std::map<std::uint32_t, Texture> textures = {{7, texture(TextureFormat::Srgb8)},
                                               {0x80000001u, texture(TextureFormat::Srgb8)},
                                               {3, texture(TextureFormat::Srgb8)}};
  std::map<std::uint32_t, Material> materials;
  materials[1].maps[SLOT_BASE] = map(7);              // the sky picture
  materials[1].maps[SLOT_NORMAL] = map(0x80000001u);  // stored, but an id meaning none
  materials[1].maps[SLOT_ALPHA] = map(9);             // not stored (yet)
  materials[1].maps[SLOT_CLEARCOAT] = map(3);
  // The third argument names the sky picture, which gets no key even though a material uses it. Of
  // the four references only texture 3 passes all the conditions.
  EXPECT_EQ(map_keys(materials, textures, 7), (std::set<MapKey>{{3, R, R}}));

  // Once texture 9 arrives it gets a key.
  textures[9] = texture(TextureFormat::Srgb8);
  EXPECT_EQ(map_keys(materials, textures, 7), (std::set<MapKey>{{3, R, R}, {9, R, R}}));
}

TEST(MapLayers, KeysBeyondTheLimitGetNoLayer) {
  std::map<std::uint32_t, Texture> textures;
  std::map<std::uint32_t, Material> materials;
  for (std::uint32_t id = 10; id < 15; ++id) {
    textures[id] = texture(TextureFormat::Linear8);
    materials[id].maps[SLOT_ROUGHNESS] = map(id);
  }
  MapLayers layers = assign_layers(map_keys(materials, textures, NO_TEXTURE), 3);
  EXPECT_EQ(layers, (MapLayers{{{10, R, R}, 0}, {{11, R, R}, 1}, {{12, R, R}, 2}}));
  // Texture 13 is stored and in use, but ids 10 to 12 took the three layers, so its lookup gives
  // -1, the same answer as for a slot without a texture.
  EXPECT_EQ(slot_layer(map(13), SLOT_ROUGHNESS, layers, textures), -1);
  EXPECT_EQ(slot_layer(map(NO_TEXTURE), SLOT_ROUGHNESS, layers, textures), -1);
}

TEST(MapLayers, LinearTexturesInColourSlotsGetAnEncodedLayerOfTheirOwn) {
  std::map<std::uint32_t, Texture> textures = {{3, texture(TextureFormat::Linear8)},
                                               {4, texture(TextureFormat::Srgb8)}};
  std::map<std::uint32_t, Material> materials;
  materials[1].maps[SLOT_BASE] = map(3);
  materials[1].maps[SLOT_ROUGHNESS] = map(3);
  materials[2].maps[SLOT_EMISSIVE] = map(4);
  materials[2].maps[SLOT_METALNESS] = map(4);
  MapLayers layers = assign_layers(map_keys(materials, textures, NO_TEXTURE), 256);
  // The fourth key member asks for encoding. Texture 3 is linear and serves both a colour and a
  // data slot, so it takes two layers, the unencoded one first. Texture 4 is sRGB already and
  // shares one layer between both uses.
  EXPECT_EQ(layers,
            (MapLayers{{{3, R, R, false}, 0}, {{3, R, R, true}, 1}, {{4, R, R, false}, 2}}));
  EXPECT_EQ(slot_layer(map(3), SLOT_BASE, layers, textures), 1);
  // No material uses texture 3 as emissive, yet the lookup succeeds, because all that counts about
  // the slot is that it holds colour.
  EXPECT_EQ(slot_layer(map(3), SLOT_EMISSIVE, layers, textures), 1);
  EXPECT_EQ(slot_layer(map(3), SLOT_ROUGHNESS, layers, textures), 0);
  EXPECT_EQ(slot_layer(map(4), SLOT_EMISSIVE, layers, textures), 2);
  EXPECT_EQ(slot_layer(map(4), SLOT_METALNESS, layers, textures), 2);

  // The data layer holds the linear bytes; the colour layer holds them sRGB-encoded, so that
  // decoding it gives back the linear values. Alpha is never encoded.
  auto data = layer_texels(textures[3], {3, R, R, false});
  auto colour = layer_texels(textures[3], {3, R, R, true});
  std::vector<std::uint8_t> encoded = {188, 137, 0,
                                       200};  // 1.055 (128/255)^(1/2.4) − 0.055 = 0.737
  EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 4),
            (std::vector<std::uint8_t>{128, 64, 0, 200}));
  EXPECT_EQ(std::vector<std::uint8_t>(colour.begin(), colour.begin() + 4), encoded);
  // Rounding to a byte moves the decoded value by up to about 0.003 here, so exact equality cannot
  // be asked for.
  EXPECT_NEAR(srgb_decode_table()[colour[0]], 128 / 255.0, 0.005);
}

TEST(MapLayers, FloatTexturesAreQuantisedBeforeResampling) {
  const float texel[4] = {0.5f, 2.0f, -1.0f, 0.25f};
  std::vector<std::uint8_t> bytes(16);
  std::memcpy(bytes.data(), texel, 16);
  auto layer = layer_texels(texture(TextureFormat::Float32, bytes), {1, C, C, false});
  // A 1 × 1 texture gives a uniform layer, so the last texel stands for the rest. 0.5 × 255 =
  // 127.5 rounds up to 128, 0.25 × 255 = 63.75 to 64, and 2 and -1 are clamped to 255 and 0.
  EXPECT_EQ(std::vector<std::uint8_t>(layer.end() - 4, layer.end()),
            (std::vector<std::uint8_t>{128, 255, 0, 64}));
}

}  // namespace
}  // namespace quorrin::upload
