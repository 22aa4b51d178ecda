#pragma once
// The host's scene content as the inbound messages carry it: plain records, already checked,
// clamped and normalised by decoding. The scene store keeps them; the renderer uploads them.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/list.h"

namespace quorrin {

inline constexpr std::uint32_t NO_TEXTURE = 0xFFFFFFFF;

// Vertex data straight off the wire: x, y, z (or u, v) per vertex, and three vertex numbers
// per triangle.
struct Mesh {
  List<float> positions;
  List<std::uint32_t> indices;
  std::optional<List<float>> normals;
  std::optional<List<float>> uvs;
  std::optional<List<float>> colours;  // linear red, green, blue, alpha per vertex
  bool operator==(const Mesh&) const = default;
};

enum class TextureFormat : std::uint8_t {
  Srgb8 = 0,    // colour channels sRGB-encoded, alpha linear; 4 bytes a texel
  Linear8 = 1,  // 4 bytes a texel
  Float32 = 2,  // 16 bytes a texel
};

inline constexpr std::uint32_t texel_bytes(TextureFormat format) {
  return format == TextureFormat::Float32 ? 16 : 4;
}

// width × height texels of red, green, blue, alpha, row 0 first, as the host sent them.
struct Texture {
  List<std::uint8_t> texels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TextureFormat format = TextureFormat::Srgb8;
  bool operator==(const Texture&) const = default;
};

// How a map coordinate outside [0, 1) is brought back.
enum class Wrap : std::uint8_t { Repeat = 0, Clamp = 1, Mirror = 2 };

struct MapRef {
  std::uint32_t texture = NO_TEXTURE;
  // u' = t0·u + t1·v + t2, v' = t3·u + t4·v + t5
  std::array<float, 6> transform = {1, 0, 0, 0, 1, 0};
  std::array<Wrap, 2> wrap = {Wrap::Repeat, Wrap::Repeat};  // along u, along v
  bool operator==(const MapRef&) const = default;
};

// Map slots of a material; the kernel numbers them the same way.
enum : std::uint32_t {
  SLOT_BASE = 0,
  SLOT_ROUGHNESS = 1,
  SLOT_METALNESS = 2,
  SLOT_EMISSIVE = 3,
  SLOT_NORMAL = 4,
  SLOT_ALPHA = 5,
  SLOT_CLEARCOAT = 6,
  SLOT_CLEARCOAT_ROUGHNESS = 7,
  MAP_SLOTS = 8,
};

// Material flag bits.
enum : std::uint32_t {
  MATERIAL_MAP_ALPHA = 1u << 0,  // the base map's alpha counts as opacity
  MATERIAL_SHADOW_CATCHER = 1u << 1,
};

// The defaults are what the short material message leaves unsaid.
struct Material {
  std::array<MapRef, MAP_SLOTS> maps;
  std::array<float, 4> base_colour = {1, 1, 1, 1};  // red, green, blue, opacity
  std::array<float, 4> emissive = {0, 0, 0, 0};     // red, green, blue, intensity
  // roughness, metalness, transmission in [0, 1]; index of refraction in [1, 3]
  std::array<float, 4> params = {1, 0, 0, 1.5f};
  float alpha_test = 0;  // cut-out threshold in [0, 1]; 0 for none
  std::uint32_t flags = 0;
  std::array<float, 2> normal_scale = {1, 1};
  float clearcoat = 0;
  float clearcoat_roughness = 0;
  float specular = 1;
  std::array<float, 3> specular_colour = {1, 1, 1};
  bool operator==(const Material&) const = default;
};

struct Instance {
  // Object to world: the rows of x, y and z, each three factors and a translation.
  std::array<float, 12> transform = {};
  std::uint32_t mesh = 0;
  std::uint32_t material = 0;
  bool operator==(const Instance&) const = default;
};

enum class LightKind : std::uint8_t { Directional = 0, Point = 1, Spot = 2, Rect = 3 };

struct Light {
  std::array<float, 3> radiance = {};   // colour times intensity
  std::array<float, 3> position = {};   // the centre of a rect lamp
  std::array<float, 3> direction = {};  // where it shines; the facing side of a rect lamp
  float range = 0;                      // distance at which the light fades out; 0 for none
  float cos_inner = 0;
  float cos_outer = 0;
  float radius = 0;
  float decay = 2;  // exponent of the distance fall-off
  // Halves of the rect's two sides, as world-space vectors from its centre.
  std::array<float, 3> rect_half_width = {};
  std::array<float, 3> rect_half_height = {};
  LightKind kind = LightKind::Point;
  bool seen = false;  // a rect lamp that camera rays see
  bool operator==(const Light&) const = default;
};

// The defaults are the settings of a scene before the host sends its own.
struct Settings {
  std::uint32_t bounces = 6;          // 1 to 32
  std::uint32_t samples = 4096;       // samples per pixel of the finished picture, at least 1
  std::uint32_t frame_interval = 33;  // milliseconds between frames, 4 to 1000
  float brightest = 24;               // the most light one bounce may bring per channel; 0: no cut
  float min_roughness = 0.03f;        // in [0, 1]
  bool transparent_backdrop = false;  // camera rays that leave the scene are transparent
  bool normal_maps = false;
  bool clearcoat = false;
  bool alpha = false;
  bool operator==(const Settings&) const = default;
};

}  // namespace quorrin
