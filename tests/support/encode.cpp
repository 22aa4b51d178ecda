#include "support/encode.h"

#include <cstring>
#include <span>

namespace quorrin {
namespace {

class Writer {
 public:
  explicit Writer(std::uint8_t kind) : kind_(kind) {}

  void u8(std::uint8_t v) { bytes.push_back(v); }
  void u32(std::uint32_t v) { raw(&v, 4); }
  void f32(float v) { raw(&v, 4); }
  template <class T>
  void all(std::span<const T> values) {
    raw(values.data(), values.size_bytes());
  }
  template <class T, std::size_t N>
  void all(const std::array<T, N>& values) {
    all(std::span<const T>(values));
  }

  void operator()(const inbound::Hello& m) { u32(m.hello); }
  void operator()(const inbound::Mesh& m);
  void operator()(const inbound::RemoveMesh& m) { u32(m.id); }
  void operator()(const inbound::Material& m);
  void operator()(const inbound::RemoveMaterial& m) { u32(m.id); }
  void operator()(const inbound::Texture& m);
  void operator()(const inbound::RemoveTexture& m) { u32(m.id); }
  void operator()(const inbound::Instances& m);
  void operator()(const inbound::Lights& m);
  void operator()(const inbound::Camera& m) {
    all(m.matrix);
    all(m.projection);
  }
  void operator()(const inbound::Environment& m) {
    all(m.colour);
    f32(m.intensity);
    u32(m.texture);
    f32(m.rotation);
  }
  void operator()(const inbound::View& m) {
    u32(m.width);
    u32(m.height);
  }
  void operator()(const inbound::Settings& m);
  void operator()(const inbound::FrameAck& m) { u32(m.frame_seq); }
  void operator()(const inbound::Quit&) {}
  void operator()(const inbound::Lens& m) {
    f32(m.aperture);
    f32(m.focus);
  }

  std::vector<std::uint8_t> bytes;

 private:
  void raw(const void* data, std::size_t size) {
    const auto* at = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), at, at + size);
  }
  void map_slot(const MapRef& map);

  std::uint8_t kind_;
};

void Writer::operator()(const inbound::Mesh& m) {
  const Mesh& mesh = m.mesh;
  u32(m.id);
  u32(static_cast<std::uint32_t>(mesh.positions.size() / 3));
  u32(static_cast<std::uint32_t>(mesh.indices.size()));
  u8((mesh.normals ? 1 : 0) | (mesh.uvs ? 2 : 0) | (mesh.colours ? 4 : 0));
  all(std::span<const float>(mesh.positions));
  if (mesh.normals) all(std::span<const float>(*mesh.normals));
  if (mesh.uvs) all(std::span<const float>(*mesh.uvs));
  if (mesh.colours) all(std::span<const float>(*mesh.colours));
  all(std::span<const std::uint32_t>(mesh.indices));
}

void Writer::map_slot(const MapRef& map) {
  u32(map.texture);
  all(map.transform);
  u32(static_cast<std::uint32_t>(map.wrap[0]) | static_cast<std::uint32_t>(map.wrap[1]) << 8);
}

void Writer::operator()(const inbound::Material& m) {
  const Material& material = m.material;
  u32(m.id);
  all(material.base_colour);
  all(material.emissive);
  all(material.params);
  if (kind_ == KIND_MATERIAL) {
    for (int slot = 0; slot < 4; ++slot) u32(material.maps[slot].texture);
    f32(material.alpha_test);
    u32(material.flags);
    return;
  }
  f32(material.alpha_test);
  u32(material.flags);
  all(material.normal_scale);
  f32(material.clearcoat);
  f32(material.clearcoat_roughness);
  f32(material.specular);
  all(material.specular_colour);
  for (const MapRef& map : material.maps) map_slot(map);
}

void Writer::operator()(const inbound::Texture& m) {
  u32(m.id);
  u32(m.texture.width);
  u32(m.texture.height);
  u8(static_cast<std::uint8_t>(m.texture.format));
  all(std::span<const std::uint8_t>(m.texture.texels));
}

void Writer::operator()(const inbound::Instances& m) {
  u32(static_cast<std::uint32_t>(m.instances.size()));
  for (const Instance& instance : m.instances) {
    u32(instance.mesh);
    u32(instance.material);
    all(instance.transform);
  }
}

void Writer::operator()(const inbound::Lights& m) {
  u32(static_cast<std::uint32_t>(m.lights.size()));
  for (const Light& light : m.lights) {
    u32(static_cast<std::uint32_t>(light.kind));
    all(light.radiance);
    all(light.position);
    all(light.direction);
    for (float v : {light.range, light.cos_inner, light.cos_outer, light.radius}) f32(v);
    if (kind_ == KIND_LIGHTS_FULL) {
      f32(light.decay);
      all(light.rect_half_width);
      all(light.rect_half_height);
      u32(light.seen ? 1 : 0);
    }
  }
}

void Writer::operator()(const inbound::Settings& m) {
  const Settings& s = m.settings;
  u32(s.bounces);
  u32(s.samples);
  u32(s.frame_interval);
  u32((s.transparent_backdrop ? 1 : 0) | (s.normal_maps ? 2 : 0) | (s.clearcoat ? 4 : 0) |
      (s.alpha ? 8 : 0));
  if (kind_ == KIND_SETTINGS_FULL) {
    f32(s.brightest);
    f32(s.min_roughness);
  }
}

}  // namespace

std::vector<std::uint8_t> encode(std::uint8_t kind, const Inbound& message) {
  Writer writer(kind);
  std::visit(writer, message);
  return std::move(writer.bytes);
}

int variant_of_kind(std::uint8_t kind) {
  constexpr auto index = [](auto message) { return int(Inbound(message).index()); };
  switch (kind) {
    case KIND_HELLO: return index(inbound::Hello{});
    case KIND_MESH:
    case KIND_MESH_COLOURED: return index(inbound::Mesh{});
    case KIND_REMOVE_MESH: return index(inbound::RemoveMesh{});
    case KIND_MATERIAL:
    case KIND_MATERIAL_FULL: return index(inbound::Material{});
    case KIND_REMOVE_MATERIAL: return index(inbound::RemoveMaterial{});
    case KIND_TEXTURE: return index(inbound::Texture{});
    case KIND_REMOVE_TEXTURE: return index(inbound::RemoveTexture{});
    case KIND_INSTANCES: return index(inbound::Instances{});
    case KIND_LIGHTS:
    case KIND_LIGHTS_FULL: return index(inbound::Lights{});
    case KIND_CAMERA: return index(inbound::Camera{});
    case KIND_ENVIRONMENT: return index(inbound::Environment{});
    case KIND_VIEW: return index(inbound::View{});
    case KIND_SETTINGS:
    case KIND_SETTINGS_FULL: return index(inbound::Settings{});
    case KIND_FRAME_ACK: return index(inbound::FrameAck{});
    case KIND_QUIT: return index(inbound::Quit{});
    case KIND_LENS: return index(inbound::Lens{});
    default: return -1;
  }
}

std::vector<std::uint8_t> framed(std::uint8_t kind, const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> bytes(4);
  const auto length = static_cast<std::uint32_t>(payload.size() + 1);
  std::memcpy(bytes.data(), &length, 4);
  bytes.push_back(kind);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

}  // namespace quorrin
