// What decoding stores: the lists as sent, the defaults of the short forms, every clamp and
// normalisation.
#include <gtest/gtest.h>

#include "wire.h"

namespace quorrin {
namespace {

using namespace wire;

// Kind 19 reads kind 2's layout, and with bit 2 a colour list after the uvs, taken as sent.
TEST(DecodeValues, MeshListsFollowTheFlags) {
  const Bytes positions = f32s({1, 2, 3, 4, 5, 6, 7, 8, 9});
  const Bytes normals = f32s({0, 1, 0, 0, 0, 1, 1, 0, 0});
  const Bytes uvs = f32s({0, 0, 1, 0, 0, 1});
  const Bytes colours = f32s({1, 0, 0, 1, 0, 1, 0, 0.5f, -1, 0, 2, 0});
  const Bytes indices = cat({u32(0), u32(2), u32(1)});
  const List<float> p = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  const List<float> n = {0, 1, 0, 0, 0, 1, 1, 0, 0};
  const List<float> t = {0, 0, 1, 0, 0, 1};
  const List<float> c = {1, 0, 0, 1, 0, 1, 0, 0.5f, -1, 0, 2, 0};
  const List<std::uint32_t> i = {0, 2, 1};
  const auto none = std::nullopt;
  struct Case {
    std::uint8_t kind;
    std::uint8_t flags;
    Bytes lists;
    Mesh expected;
  } cases[] = {
      {KIND_MESH, 0, cat({positions, indices}), {p, i, none, none, none}},
      {KIND_MESH, 4, cat({positions, indices}), {p, i, none, none, none}},  // bit 2: nothing
      {KIND_MESH, 1, cat({positions, normals, indices}), {p, i, n, none, none}},
      {KIND_MESH, 2, cat({positions, uvs, indices}), {p, i, none, t, none}},
      {KIND_MESH, 0xFF, cat({positions, normals, uvs, indices}), {p, i, n, t, none}},
      {KIND_MESH_COLOURED, 0, cat({positions, indices}), {p, i, none, none, none}},
      {KIND_MESH_COLOURED, 4, cat({positions, colours, indices}), {p, i, none, none, c}},
      {KIND_MESH_COLOURED, 6, cat({positions, uvs, colours, indices}), {p, i, none, t, c}},
      {KIND_MESH_COLOURED, 0xFF, cat({positions, normals, uvs, colours, indices}), {p, i, n, t, c}},
  };
  for (const Case& k : cases) {
    auto message =
        decoded_as<inbound::Mesh>(k.kind, cat({u32(7), u32(3), u32(3), u8(k.flags), k.lists}));
    EXPECT_EQ(message.id, 7u);
    EXPECT_EQ(message.mesh, k.expected) << "kind " << int(k.kind) << " flags " << int(k.flags);
  }
}

TEST(DecodeValues, LensClampsAtZero) {
  EXPECT_EQ(decoded_as<inbound::Lens>(KIND_LENS, f32s({0.05f, 3})), (inbound::Lens{0.05f, 3}));
  EXPECT_EQ(decoded_as<inbound::Lens>(KIND_LENS, f32s({-1, -2})), (inbound::Lens{0, 0}));
}

TEST(DecodeValues, TextureTexelsAsSent) {
  const Bytes texels = {1, 2, 3, 4, 5, 6, 7, 8};
  auto message =
      decoded_as<inbound::Texture>(KIND_TEXTURE, cat({u32(5), u32(1), u32(2), u8(0), texels}));
  EXPECT_EQ(message.id, 5u);
  EXPECT_EQ(message.texture.width, 1u);
  EXPECT_EQ(message.texture.height, 2u);
  EXPECT_EQ(message.texture.format, TextureFormat::Srgb8);
  EXPECT_EQ(Bytes(message.texture.texels.begin(), message.texture.texels.end()), texels);
}

TEST(DecodeValues, ShortMaterialFillsDefaultsAndClamps) {
  auto message = decoded_as<inbound::Material>(
      KIND_MATERIAL,
      cat({u32(3), f32s({0.1f, 0.2f, 0.3f, 0.4f}), f32s({1, 0.5f, 0, 8}), f32s({2, -1, 0.5f, 0.5f}),
           u32(10), u32(11), u32(12), u32(13), f32(-1), u32(0xFFFFFFFF)}));
  Material expected;  // the defaults, then what was sent
  expected.base_colour = {0.1f, 0.2f, 0.3f, 0.4f};
  expected.emissive = {1, 0.5f, 0, 8};
  expected.params = {1, 0, 0.5f, 1};
  for (std::uint32_t slot = 0; slot < 4; ++slot) expected.maps[slot].texture = 10 + slot;
  expected.alpha_test = 0;
  expected.flags = MATERIAL_MAP_ALPHA;
  EXPECT_EQ(message.id, 3u);
  EXPECT_EQ(message.material, expected);
  // The defaults themselves: no normal, alpha or clearcoat maps, white full-strength specular.
  EXPECT_EQ(message.material.maps[SLOT_NORMAL].texture, NO_TEXTURE);
  EXPECT_EQ(message.material.maps[SLOT_CLEARCOAT_ROUGHNESS], MapRef{});
  EXPECT_EQ(message.material.maps[SLOT_BASE].transform, (std::array<float, 6>{1, 0, 0, 0, 1, 0}));
  EXPECT_EQ(message.material.specular, 1.0f);
  EXPECT_EQ(message.material.specular_colour, (std::array<float, 3>{1, 1, 1}));
  EXPECT_EQ(message.material.normal_scale, (std::array<float, 2>{1, 1}));
}

TEST(DecodeValues, MaterialClamps) {
  struct Case {
    std::array<float, 4> params, expected_params;
    float alpha_test, expected_alpha_test;
  } cases[] = {
      {{2, -1, 0.5f, 0.5f}, {1, 0, 0.5f, 1}, 2, 1},
      {{0.25f, 1.5f, -0.5f, 7}, {0.25f, 1, 0, 3}, 0.5f, 0.5f},
      {{0, 1, 1, 1}, {0, 1, 1, 1}, -3, 0},
  };
  for (const Case& c : cases) {
    const auto& p = c.params;
    Bytes core = cat({repeat(f32(1), 8), f32s({p[0], p[1], p[2], p[3]})});
    auto short_form = decoded_as<inbound::Material>(
        KIND_MATERIAL, cat({u32(1), core, repeat(u32(NO_TEXTURE), 4), f32(c.alpha_test), u32(0)}));
    auto full_form = decoded_as<inbound::Material>(
        KIND_MATERIAL_FULL, cat({u32(1), core, f32(c.alpha_test), u32(0), repeat(f32(1), 8),
                                 repeat(cat({u32(NO_TEXTURE), repeat(f32(0), 6), u32(0)}), 8)}));
    for (const auto& m : {short_form.material, full_form.material}) {
      EXPECT_EQ(m.params, c.expected_params);
      EXPECT_EQ(m.alpha_test, c.expected_alpha_test);
    }
  }
}

// Light and what reflects it are never negative: each colour channel below 0 is stored as 0,
// the others as sent.
TEST(DecodeValues, NegativeColoursAreClampedAtZero) {
  const Bytes rest_of_short = cat({f32s({0.5f, 0, 0, 1.5f}), repeat(u32(NO_TEXTURE), 4), f32(0),
                                   u32(0)});
  auto material = decoded_as<inbound::Material>(
      KIND_MATERIAL, cat({u32(1), f32s({-5, 0.5f, -0.0f, -1}), f32s({2, -3, 0, -4}), rest_of_short}));
  EXPECT_EQ(material.material.base_colour, (std::array<float, 4>{0, 0.5f, 0, -1}));  // opacity
  EXPECT_EQ(material.material.emissive, (std::array<float, 4>{2, 0, 0, 0}));

  auto full = decoded_as<inbound::Material>(
      KIND_MATERIAL_FULL,
      cat({u32(1), f32s({0.2f, -1, 0.3f, 1}), f32s({-1, -1, -1, 5}), f32s({0.5f, 0, 0, 1.5f}),
           f32(0), u32(0), f32s({1, 1}), f32s({0, 0, 1}), f32s({-2, 0.5f, 3}),
           repeat(cat({u32(NO_TEXTURE), repeat(f32(0), 6), u32(0)}), 8)}));
  EXPECT_EQ(full.material.base_colour, (std::array<float, 4>{0.2f, 0, 0.3f, 1}));
  EXPECT_EQ(full.material.emissive, (std::array<float, 4>{0, 0, 0, 5}));
  EXPECT_EQ(full.material.specular_colour, (std::array<float, 3>{0, 0.5f, 3}));

  for (std::uint8_t kind : {KIND_LIGHTS, KIND_LIGHTS_FULL}) {
    const Bytes lamp = cat({u32(1), f32s({-1, 2, -0.5f}), repeat(f32(0), 6), f32s({0, 1, 1, 0})});
    const Bytes tail = kind == KIND_LIGHTS ? Bytes{} : cat({f32(2), repeat(f32(0), 6), u32(0)});
    auto lights = decoded_as<inbound::Lights>(kind, cat({u32(1), lamp, tail}));
    EXPECT_EQ(lights.lights.at(0).radiance, (std::array<float, 3>{0, 2, 0})) << int(kind);
  }

  auto sky = decoded_as<inbound::Environment>(
      KIND_ENVIRONMENT, cat({f32s({-0.1f, 0.2f, -7}), f32(1), u32(NO_TEXTURE), f32(0)}));
  EXPECT_EQ(sky.colour, (std::array<float, 3>{0, 0.2f, 0}));
}

TEST(DecodeValues, FullMaterial) {
  Bytes slots;
  for (std::uint32_t slot = 0; slot < 8; ++slot) {
    slots = cat({slots, u32(20 + slot), f32s({1, 2, 3, 4, 5, float(slot)}),
                 u32(slot == 5 ? 0x0201 : 0x0002)});
  }
  auto message = decoded_as<inbound::Material>(
      KIND_MATERIAL_FULL,
      cat({u32(9), f32s({0.5f, 0.5f, 0.5f, 1}), f32s({0, 0, 0, 0}), f32s({0.3f, 0.7f, 0, 1.45f}),
           f32(0.25f), u32(0xFFFFFFFF), f32s({-3, 5}), f32(1.5f), f32(-0.5f), f32(0.75f),
           f32s({-1, 0.5f, 2}), slots}));
  const Material& m = message.material;
  EXPECT_EQ(m.flags, MATERIAL_MAP_ALPHA | MATERIAL_SHADOW_CATCHER);
  EXPECT_EQ(m.normal_scale, (std::array<float, 2>{-3, 5}));  // not clamped
  EXPECT_EQ(m.clearcoat, 1.0f);
  EXPECT_EQ(m.clearcoat_roughness, 0.0f);
  EXPECT_EQ(m.specular, 0.75f);
  EXPECT_EQ(m.specular_colour, (std::array<float, 3>{0, 0.5f, 2}));
  EXPECT_EQ(m.params, (std::array<float, 4>{0.3f, 0.7f, 0, 1.45f}));
  for (std::uint32_t slot = 0; slot < 8; ++slot) {
    EXPECT_EQ(m.maps[slot].texture, 20 + slot);
    EXPECT_EQ(m.maps[slot].transform, (std::array<float, 6>{1, 2, 3, 4, 5, float(slot)}));
  }
  EXPECT_EQ(m.maps[5].wrap, (std::array<Wrap, 2>{Wrap::Clamp, Wrap::Mirror}));
  EXPECT_EQ(m.maps[0].wrap, (std::array<Wrap, 2>{Wrap::Mirror, Wrap::Repeat}));
}

TEST(DecodeValues, InstancesInOrder) {
  const Bytes transform = f32s({1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7});
  auto message = decoded_as<inbound::Instances>(
      KIND_INSTANCES, cat({u32(2), u32(4), u32(8), transform, u32(3), u32(9), transform}));
  const std::array<float, 12> t = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
  EXPECT_EQ(message.instances, (std::vector<Instance>{{t, 4, 8}, {t, 3, 9}}));
  EXPECT_TRUE(decoded_as<inbound::Instances>(KIND_INSTANCES, u32(0)).instances.empty());
}

Bytes lamp_core(std::uint32_t kind, std::array<float, 4> params) {
  return cat({u32(kind), f32s({1, 2, 3}), f32s({4, 5, 6}), f32s({0, -1, 0}),
              f32s({params[0], params[1], params[2], params[3]})});
}

TEST(DecodeValues, ShortLampsTakeFixedDecayAndNoRect) {
  auto message = decoded_as<inbound::Lights>(
      KIND_LIGHTS,
      cat({u32(2), lamp_core(2, {-5, 0.9f, 0.8f, -1}), lamp_core(0, {3, 1, 0.5f, 2})}));
  ASSERT_EQ(message.lights.size(), 2u);
  const Light& spot = message.lights[0];
  EXPECT_EQ(spot.kind, LightKind::Spot);
  EXPECT_EQ(spot.radiance, (std::array<float, 3>{1, 2, 3}));
  EXPECT_EQ(spot.position, (std::array<float, 3>{4, 5, 6}));
  EXPECT_EQ(spot.direction, (std::array<float, 3>{0, -1, 0}));
  EXPECT_EQ(spot.range, 0.0f);
  EXPECT_EQ(spot.cos_inner, 0.9f);
  EXPECT_EQ(spot.cos_outer, 0.8f);
  EXPECT_EQ(spot.radius, 0.0f);
  EXPECT_EQ(spot.decay, 2.0f);
  EXPECT_EQ(spot.rect_half_width, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(spot.rect_half_height, (std::array<float, 3>{0, 0, 0}));
  EXPECT_FALSE(spot.seen);
  EXPECT_EQ(message.lights[1].kind, LightKind::Directional);
  EXPECT_EQ(message.lights[1].range, 3.0f);
  EXPECT_EQ(message.lights[1].radius, 2.0f);
}

TEST(DecodeValues, FullLamps) {
  struct Case {
    float decay, expected_decay;
    std::uint32_t flags;
    bool seen;
  } cases[] = {{-1, 0, 1, true}, {3, 3, 0xFFFFFFFF, true}, {0, 0, 2, false}};
  for (const Case& c : cases) {
    auto message = decoded_as<inbound::Lights>(
        KIND_LIGHTS_FULL, cat({u32(1), lamp_core(3, {1, 0, 0, 0}), f32(c.decay), f32s({1, 0, 0}),
                               f32s({0, 0, 2}), u32(c.flags)}));
    const Light& rect = message.lights.at(0);
    EXPECT_EQ(rect.kind, LightKind::Rect);
    EXPECT_EQ(rect.decay, c.expected_decay);
    EXPECT_EQ(rect.rect_half_width, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(rect.rect_half_height, (std::array<float, 3>{0, 0, 2}));
    EXPECT_EQ(rect.seen, c.seen) << "flags " << c.flags;
  }
}

TEST(DecodeValues, CameraEnvironmentView) {
  std::array<float, 16> matrix, projection;
  for (int i = 0; i < 16; ++i) matrix[i] = float(i), projection[i] = float(-i);
  Bytes camera;
  for (float v : matrix) camera = cat({camera, f32(v)});
  for (float v : projection) camera = cat({camera, f32(v)});
  EXPECT_EQ(decoded_as<inbound::Camera>(KIND_CAMERA, camera),
            (inbound::Camera{matrix, projection}));

  auto sky = decoded_as<inbound::Environment>(
      KIND_ENVIRONMENT, cat({f32s({0.1f, 0.2f, 0.3f}), f32(-2), u32(NO_TEXTURE), f32(1.5f)}));
  EXPECT_EQ(sky, (inbound::Environment{{0.1f, 0.2f, 0.3f}, 0, NO_TEXTURE, 1.5f}));

  EXPECT_EQ(decoded_as<inbound::View>(KIND_VIEW, cat({u32(8192), u32(1)})),
            (inbound::View{8192, 1}));
}

TEST(DecodeValues, SettingsNormalisation) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    Bytes payload;
    Settings expected;
  } cases[] = {
      {"short form, all zero, every flag",
       KIND_SETTINGS,
       cat({u32(0), u32(0), u32(0), u32(0xFF)}),
       {1, 1, 4, 24, 0.03f, true, false, false, false}},
      {"short form, detail flags ignored",
       KIND_SETTINGS,
       cat({u32(6), u32(100), u32(33), u32(0x0E)}),
       {6, 100, 33, 24, 0.03f, false, false, false, false}},
      {"full form, over the limits",
       KIND_SETTINGS_FULL,
       cat({u32(40), u32(7), u32(5000), u32(0x0E), f32(-5), f32(2)}),
       {32, 7, 1000, 0, 1, false, true, true, true}},
      {"full form, only the lowest flag byte",
       KIND_SETTINGS_FULL,
       cat({u32(32), u32(0xFFFFFFFF), u32(1000), u32(0xFFFFFF00), f32(100), f32(0)}),
       {32, 0xFFFFFFFF, 1000, 100, 0, false, false, false, false}},
      {"full form, within the limits",
       KIND_SETTINGS_FULL,
       cat({u32(1), u32(1), u32(4), u32(0x109), f32(0), f32(0.5f)}),
       {1, 1, 4, 0, 0.5f, true, false, false, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decoded_as<inbound::Settings>(c.kind, c.payload).settings, c.expected) << c.name;
  }
  // The short form's fixed minimum roughness is the float nearest 0.03.
  float min_roughness =
      decoded_as<inbound::Settings>(KIND_SETTINGS, Bytes(16, 0)).settings.min_roughness;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(min_roughness), 0x3CF5C28Fu);
}

TEST(DecodeValues, ControlMessages) {
  EXPECT_EQ(decoded_as<inbound::Hello>(KIND_HELLO, u32(2)).hello, 2u);
  EXPECT_EQ(decoded_as<inbound::FrameAck>(KIND_FRAME_ACK, u32(41)).frame_seq, 41u);
  EXPECT_EQ(decoded_as<inbound::RemoveMesh>(KIND_REMOVE_MESH, u32(1)).id, 1u);
  EXPECT_EQ(decoded_as<inbound::RemoveMaterial>(KIND_REMOVE_MATERIAL, u32(2)).id, 2u);
  EXPECT_EQ(decoded_as<inbound::RemoveTexture>(KIND_REMOVE_TEXTURE, u32(3)).id, 3u);
}

}  // namespace
}  // namespace quorrin
