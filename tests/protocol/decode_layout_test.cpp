// The reading rules every kind follows, tested over one valid message of each kind, field by
// field: where the payload is cut, which float is not finite, what follows the last field.
#include <gtest/gtest.h>

#include <limits>

#include "wire.h"

namespace quorrin {
namespace {

using namespace wire;

struct Field {
  const char* name;
  Bytes bytes;
  enum Type { Plain, Floats, VertexList } type = Plain;
};
struct Layout {
  const char* name;
  std::uint8_t kind;
  std::vector<Field> fields;
};

constexpr auto F = Field::Floats;
constexpr auto V = Field::VertexList;

std::vector<Field> material_core() {
  return {{"base colour", f32s({1, 0.5f, 0.25f, 1}), F},
          {"emissive", f32s({0, 0, 0, 0}), F},
          {"material params", f32s({0.5f, 0, 0, 1.5f}), F}};
}

std::vector<Field> full_material() {
  std::vector<Field> fields = {{"material id", u32(9)}};
  for (Field& f : material_core()) fields.push_back(f);
  std::vector<Field> rest = {{"alpha test", f32(0.5f), F},           {"material flags", u32(3)},
                             {"normal scale", f32s({1, 1}), F},      {"clearcoat", f32(0.5f), F},
                             {"clearcoat roughness", f32(0), F},     {"specular", f32(1), F},
                             {"specular colour", f32s({1, 1, 1}), F}};
  fields.insert(fields.end(), rest.begin(), rest.end());
  for (int slot = 0; slot < 8; ++slot) {
    fields.push_back({"material map", u32(slot)});
    fields.push_back({"map transform", f32s({1, 0, 0, 0, 1, 0}), F});
    fields.push_back({"map wrap", u32(0x0201)});
  }
  return fields;
}

std::vector<Field> lamp(std::uint32_t kind, bool full) {
  std::vector<Field> fields = {{"light kind", u32(kind)},
                               {"light radiance", f32s({1, 2, 3}), F},
                               {"light position", f32s({0, 1, 0}), F},
                               {"light direction", f32s({0, -1, 0}), F},
                               {"light params", f32s({10, 0.9f, 0.8f, 0.1f}), F}};
  if (full) {
    std::vector<Field> rest = {{"light decay", f32(2), F},
                               {"rect half width", f32s({1, 0, 0}), F},
                               {"rect half height", f32s({0, 0, 1}), F},
                               {"light flags", u32(1)}};
    fields.insert(fields.end(), rest.begin(), rest.end());
  }
  return fields;
}

std::vector<Layout> layouts() {
  std::vector<Layout> all = {
      {"hello", KIND_HELLO, {{"hello", u32(2)}}},
      {"mesh",
       KIND_MESH,
       {{"mesh id", u32(7)},
        {"vertex count", u32(2)},
        {"index count", u32(3)},
        {"mesh flags", u8(3)},
        {"positions", f32s({0, 0, 0, 1, 0, 0}), V},
        {"normals", f32s({0, 1, 0, 0, 1, 0}), V},
        {"uvs", f32s({0, 0, 1, 0}), V},
        {"indices", cat({u32(0), u32(1), u32(1)})}}},
      {"coloured mesh",
       KIND_MESH_COLOURED,
       {{"mesh id", u32(7)},
        {"vertex count", u32(2)},
        {"index count", u32(3)},
        {"mesh flags", u8(7)},
        {"positions", f32s({0, 0, 0, 1, 0, 0}), V},
        {"normals", f32s({0, 1, 0, 0, 1, 0}), V},
        {"uvs", f32s({0, 0, 1, 0}), V},
        {"colours", f32s({1, 0, 0, 1, 0, 1, 0, 1}), V},
        {"indices", cat({u32(0), u32(1), u32(1)})}}},
      {"remove mesh", KIND_REMOVE_MESH, {{"mesh id", u32(7)}}},
      {"short material", KIND_MATERIAL, {{"material id", u32(9)}}},
      {"remove material", KIND_REMOVE_MATERIAL, {{"material id", u32(9)}}},
      {"texture",
       KIND_TEXTURE,
       {{"texture id", u32(5)},
        {"texture width", u32(2)},
        {"texture height", u32(1)},
        {"texture format", u8(1)},
        {"texels", Bytes(8, 0xFF)}}},
      {"remove texture", KIND_REMOVE_TEXTURE, {{"texture id", u32(5)}}},
      {"instances", KIND_INSTANCES, {{"instance count", u32(2)}}},
      {"short lights", KIND_LIGHTS, {{"light count", u32(2)}}},
      {"camera",
       KIND_CAMERA,
       {{"camera matrix", repeat(f32(1), 16), F}, {"camera projection", repeat(f32(2), 16), F}}},
      {"environment",
       KIND_ENVIRONMENT,
       {{"environment colour", f32s({1, 1, 1}), F},
        {"environment intensity", f32(1), F},
        {"environment texture", u32(3)},
        {"environment rotation", f32(0.5f), F}}},
      {"lens", KIND_LENS, {{"lens aperture", f32(0.05f), F}, {"focus distance", f32(3), F}}},
      {"view", KIND_VIEW, {{"view width", u32(800)}, {"view height", u32(600)}}},
      {"short settings",
       KIND_SETTINGS,
       {{"bounces", u32(6)},
        {"samples", u32(64)},
        {"frame interval", u32(33)},
        {"settings flags", u32(1)}}},
      {"frame ack", KIND_FRAME_ACK, {{"frame seq", u32(1)}}},
      {"quit", KIND_QUIT, {}},
      {"full material", KIND_MATERIAL_FULL, full_material()},
      {"full lights", KIND_LIGHTS_FULL, {{"light count", u32(2)}}},
      {"full settings",
       KIND_SETTINGS_FULL,
       {{"bounces", u32(6)},
        {"samples", u32(64)},
        {"frame interval", u32(33)},
        {"settings flags", u32(0xF)},
        {"brightest", f32(10), F},
        {"min roughness", f32(0.1f), F}}},
  };
  auto append = [&](const char* name, std::vector<Field> fields) {
    for (Layout& l : all) {
      if (std::string(l.name) == name)
        l.fields.insert(l.fields.end(), fields.begin(), fields.end());
    }
  };
  std::vector<Field> short_material = material_core();
  for (int slot = 0; slot < 4; ++slot) short_material.push_back({"material map", u32(slot)});
  short_material.push_back({"alpha test", f32(0.5f), F});
  short_material.push_back({"material flags", u32(1)});
  append("short material", short_material);
  for (int i = 0; i < 2; ++i) {
    append("instances", {{"instance mesh", u32(i)},
                         {"instance material", u32(1)},
                         {"instance transform", repeat(f32(1), 12), F}});
  }
  append("short lights", lamp(0, false));
  append("short lights", lamp(2, false));
  append("full lights", lamp(1, true));
  append("full lights", lamp(3, true));
  return all;
}

Bytes payload_of(const Layout& layout) {
  Bytes all;
  for (const Field& f : layout.fields) all.insert(all.end(), f.bytes.begin(), f.bytes.end());
  return all;
}

TEST(DecodeLayout, EveryKindDecodes) {
  for (const Layout& layout : layouts()) {
    EXPECT_EQ(outcome(layout.kind, payload_of(layout)), "ok") << layout.name;
  }
}

TEST(DecodeLayout, EveryCutNamesTheFieldBeingRead) {
  for (const Layout& layout : layouts()) {
    const Bytes whole = payload_of(layout);
    std::size_t field_end = 0;
    for (const Field& field : layout.fields) {
      const std::size_t field_start = field_end;
      field_end += field.bytes.size();
      for (std::size_t cut = field_start; cut < field_end; ++cut) {
        EXPECT_EQ(outcome(layout.kind, Bytes(whole.begin(), whole.begin() + cut)),
                  std::string("message ends inside ") + field.name)
            << layout.name << " cut to " << cut << " bytes";
      }
    }
  }
}

TEST(DecodeLayout, BytesAfterTheLastFieldAreStray) {
  for (const Layout& layout : layouts()) {
    Bytes payload = payload_of(layout);
    payload.push_back(0);
    EXPECT_EQ(outcome(layout.kind, payload), "1 stray bytes after message") << layout.name;
    payload.insert(payload.end(), 2, 0);
    EXPECT_EQ(outcome(layout.kind, payload), "3 stray bytes after message") << layout.name;
  }
}

// Every float of every block is tested, not only the first; vertex lists say "holds".
TEST(DecodeLayout, EveryFloatMustBeFinite) {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                       -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::infinity()};
  for (const Layout& layout : layouts()) {
    std::size_t offset = 0;
    for (const Field& field : layout.fields) {
      for (std::size_t at = 0; field.type != Field::Plain && at < field.bytes.size(); at += 4) {
        Bytes payload = payload_of(layout);
        std::memcpy(payload.data() + offset + at, &bad[at / 4 % 3], 4);
        const std::string expected =
            field.type == Field::VertexList
                ? std::string(field.name) + " holds a value that is not finite"
                : std::string(field.name) + " is not a finite number";
        EXPECT_EQ(outcome(layout.kind, payload), expected)
            << layout.name << " byte " << offset + at;
      }
      offset += field.bytes.size();
    }
  }
}

// The largest and smallest finite floats, zeros and subnormals are all finite.
TEST(DecodeLayout, ExtremeFiniteFloatsPass) {
  const float extremes[] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
                            std::numeric_limits<float>::denorm_min(), -0.0f};
  for (const Layout& layout : layouts()) {
    Bytes payload = payload_of(layout);
    std::size_t offset = 0;
    for (const Field& field : layout.fields) {
      for (std::size_t at = 0; field.type != Field::Plain && at < field.bytes.size(); at += 4) {
        std::memcpy(payload.data() + offset + at, &extremes[at / 4 % 4], 4);
      }
      offset += field.bytes.size();
    }
    EXPECT_EQ(outcome(layout.kind, payload), "ok") << layout.name;
  }
}

}  // namespace
}  // namespace quorrin
