#include "decode_oracle.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "protocol/cursor.h"
#include "protocol/decode.h"
#include "support/encode.h"

namespace quorrin {
namespace {

// Collects the first failed expectation.
struct Expect {
  std::string failure;
  void operator()(bool ok, const char* what) {
    if (!ok && failure.empty()) failure = what;
  }
};

template <class Floats>
bool finite(const Floats& values) {
  return std::all_of(values.begin(), values.end(), [](float v) { return is_finite(v); });
}
bool within(float v, float low, float high) { return v >= low && v <= high; }
bool not_negative(std::span<const float> values, std::size_t count) {
  return std::all_of(values.begin(), values.begin() + count, [](float v) { return v >= 0; });
}

struct Consistent {
  std::uint8_t kind;
  Expect& expect;

  void operator()(const inbound::Mesh& m) const {
    const Mesh& mesh = m.mesh;
    const std::size_t vertices = mesh.positions.size() / 3;
    expect(mesh.positions.size() % 3 == 0 && vertices >= 1 && vertices <= (1u << 26),
           "vertex count");
    expect(!mesh.normals || mesh.normals->size() == 3 * vertices, "normal count");
    expect(!mesh.uvs || mesh.uvs->size() == 2 * vertices, "uv count");
    expect(!mesh.colours || (kind == KIND_MESH_COLOURED && mesh.colours->size() == 4 * vertices),
           "colour count");
    expect(
        mesh.indices.size() % 3 == 0 && !mesh.indices.empty() && mesh.indices.size() <= (3u << 26),
        "index count");
    expect(finite(mesh.positions) && finite(mesh.normals.value_or(List<float>{})) &&
               finite(mesh.uvs.value_or(List<float>{})) &&
               finite(mesh.colours.value_or(List<float>{})),
           "vertex values finite");
    expect(std::all_of(mesh.indices.begin(), mesh.indices.end(),
                       [&](std::uint32_t i) { return i < vertices; }),
           "indices below the vertex count");
  }
  void operator()(const inbound::Texture& m) const {
    const Texture& t = m.texture;
    expect(within(float(t.width), 1, 16384) && within(float(t.height), 1, 16384), "texture size");
    expect(static_cast<std::uint8_t>(t.format) <= 2, "texture format");
    expect(t.texels.size() == std::uint64_t{t.width} * t.height * texel_bytes(t.format),
           "texel count");
    if (t.format == TextureFormat::Float32) {
      std::vector<float> values(t.texels.size() / 4);
      std::memcpy(values.data(), t.texels.data(), t.texels.size());
      expect(finite(values), "float texels finite");
    }
  }
  void operator()(const inbound::Material& m) const {
    const Material& mat = m.material;
    const bool full = kind == KIND_MATERIAL_FULL;
    expect(finite(mat.base_colour) && finite(mat.emissive) && finite(mat.normal_scale),
           "material floats finite");
    expect(not_negative(mat.base_colour, 3) && not_negative(mat.emissive, 4),
           "material colours clamped");
    expect(within(mat.params[0], 0, 1) && within(mat.params[1], 0, 1) &&
               within(mat.params[2], 0, 1) && within(mat.params[3], 1, 3),
           "material params clamped");
    expect(within(mat.alpha_test, 0, 1) && within(mat.clearcoat, 0, 1) &&
               within(mat.clearcoat_roughness, 0, 1) && within(mat.specular, 0, 1),
           "material weights clamped");
    expect(std::all_of(mat.specular_colour.begin(), mat.specular_colour.end(),
                       [](float v) { return v >= 0 && is_finite(v); }),
           "specular colour clamped");
    expect(mat.flags <= (full ? 3u : 1u), "material flags");
    for (std::size_t slot = 0; slot < mat.maps.size(); ++slot) {
      const MapRef& map = mat.maps[slot];
      expect(finite(map.transform), "map transform finite");
      expect(static_cast<int>(map.wrap[0]) <= 2 && static_cast<int>(map.wrap[1]) <= 2, "map wraps");
      if (!full)
        expect(slot < 4 ? map.transform == MapRef{}.transform && map.wrap == MapRef{}.wrap
                        : map == MapRef{},
               "short form map defaults");
    }
    if (!full) {
      Material defaults;
      expect(mat.normal_scale == defaults.normal_scale && mat.clearcoat == 0 && mat.specular == 1 &&
                 mat.specular_colour == defaults.specular_colour && mat.clearcoat_roughness == 0,
             "short form defaults");
    }
  }
  void operator()(const inbound::Instances& m) const {
    expect(m.instances.size() <= (1u << 20), "instance count");
    for (const Instance& i : m.instances) expect(finite(i.transform), "instance transform finite");
  }
  void operator()(const inbound::Lights& m) const {
    const bool full = kind == KIND_LIGHTS_FULL;
    expect(m.lights.size() <= 4096, "light count");
    for (const Light& l : m.lights) {
      expect(static_cast<int>(l.kind) <= (full ? 3 : 2), "light kind");
      expect(finite(l.radiance) && finite(l.position) && finite(l.direction) &&
                 finite(l.rect_half_width) && finite(l.rect_half_height) &&
                 is_finite(l.cos_inner) && is_finite(l.cos_outer),
             "light floats finite");
      expect(l.range >= 0 && l.radius >= 0 && l.decay >= 0 && is_finite(l.range) &&
                 is_finite(l.radius) && is_finite(l.decay),
             "light params clamped");
      expect(not_negative(l.radiance, 3), "light radiance clamped");
      if (!full) {
        expect(l.decay == 2 && l.rect_half_width == Light{}.rect_half_width &&
                   l.rect_half_height == Light{}.rect_half_height && !l.seen,
               "short lamp defaults");
      }
    }
  }
  void operator()(const inbound::Camera& m) const {
    expect(finite(m.matrix) && finite(m.projection), "camera finite");
  }
  void operator()(const inbound::Lens& m) const {
    expect(m.aperture >= 0 && m.focus >= 0 && is_finite(m.aperture) && is_finite(m.focus), "lens");
  }
  void operator()(const inbound::Environment& m) const {
    expect(finite(m.colour) && is_finite(m.rotation) && is_finite(m.intensity) && m.intensity >= 0,
           "environment values");
    expect(not_negative(m.colour, 3), "environment colour clamped");
  }
  void operator()(const inbound::View& m) const {
    expect(m.width >= 1 && m.width <= 8192 && m.height >= 1 && m.height <= 8192, "view size");
  }
  void operator()(const inbound::Settings& m) const {
    const Settings& s = m.settings;
    expect(s.bounces >= 1 && s.bounces <= 32 && s.samples >= 1 && s.frame_interval >= 4 &&
               s.frame_interval <= 1000,
           "settings counts normalised");
    expect(is_finite(s.brightest) && s.brightest >= 0 && within(s.min_roughness, 0, 1),
           "settings floats");
    if (kind == KIND_SETTINGS) {
      expect(s.brightest == 24 && s.min_roughness == 0.03f && !s.normal_maps && !s.clearcoat &&
                 !s.alpha,
             "short settings defaults");
    }
  }
  void operator()(const auto&) const {}  // hello, removals, frame ack and quit carry no rules
};

// The kinds whose decoding normalises nothing: their payload writes back byte for byte.
bool writes_back_exactly(std::uint8_t kind) {
  switch (kind) {
    case KIND_MATERIAL:
    case KIND_MATERIAL_FULL:
    case KIND_LIGHTS:
    case KIND_LIGHTS_FULL:
    case KIND_ENVIRONMENT:
    case KIND_SETTINGS:
    case KIND_SETTINGS_FULL:
    case KIND_LENS: return false;
    default: return true;
  }
}

std::string check_error(std::uint8_t kind, const ProtocolError& error) {
  const auto& v = error.variant();
  const bool unknown = std::holds_alternative<ProtocolError::UnknownKind>(v);
  if (unknown != (variant_of_kind(kind) < 0)) return "unknown kind reported for the wrong kinds";
  if (std::holds_alternative<ProtocolError::Io>(v) ||
      std::holds_alternative<ProtocolError::TooLarge>(v)) {
    return "decoding reported a reading error";
  }
  if (auto* t = std::get_if<ProtocolError::Truncated>(&v); t && (!t->field || !*t->field)) {
    return "truncation without a field name";
  }
  if (error.text().empty()) return "an error without a text";
  return {};
}

}  // namespace

std::string check_decode(std::span<const std::uint8_t> input) {
  if (input.empty()) return {};
  const std::uint8_t kind = input[0];
  const std::span<const std::uint8_t> payload = input.subspan(1);
  Decoded<Inbound> decoded = decode(kind, payload);
  if (!decoded) return check_error(kind, decoded.error());

  const Inbound& message = *decoded;
  if (static_cast<int>(message.index()) != variant_of_kind(kind))
    return "decoded to the wrong variant";
  Expect expect;
  std::visit(Consistent{kind, expect}, message);
  if (!expect.failure.empty()) return expect.failure;

  const std::vector<std::uint8_t> written = encode(kind, message);
  if (written.size() != payload.size()) return "written back to a different size";
  Decoded<Inbound> again = decode(kind, written);
  if (!again) return "written back, it fails: " + again.error().text();
  if (!(*again == message)) return "written back, it decodes to another message";
  if (writes_back_exactly(kind)) {
    std::vector<std::uint8_t> expected(payload.begin(), payload.end());
    // The flag bits that mean nothing are dropped.
    if (kind == KIND_MESH) expected[12] &= 3;
    if (kind == KIND_MESH_COLOURED) expected[12] &= 7;
    if (written != expected) return "written back to other bytes";
  }
  return {};
}

}  // namespace quorrin
