// Meshes, textures and the placed instances: the kinds that carry the scene's bulk.
#include <algorithm>

#include "protocol/decoders.h"

namespace quorrin::decoders {
namespace {

constexpr std::uint32_t MAX_VERTICES = 1u << 26;
constexpr std::uint32_t MAX_INDICES = 3u << 26;
constexpr std::uint32_t MAX_TEXTURE_SIDE = 16384;
constexpr std::uint32_t MAX_INSTANCES = 1u << 20;
constexpr std::size_t INSTANCE_BYTES = 56;

enum : std::uint8_t { MESH_NORMALS = 1u << 0, MESH_UVS = 1u << 1, MESH_COLOURS = 1u << 2 };

ProtocolError invalid(std::string text) { return ProtocolError::invalid(std::move(text)); }

// The first index that names no vertex, in list order, or null. Blocks of a fixed size are
// tested whole, which the compiler vectorises; the block that fails is searched again.
const std::uint32_t* first_index_past(const List<std::uint32_t>& indices, std::uint32_t vertices) {
  constexpr std::size_t STRIDE = 64;
  const std::uint32_t* at = indices.data();
  const std::size_t count = indices.size();
  std::size_t i = 0;
  for (; i + STRIDE <= count; i += STRIDE) {
    std::uint32_t past = 0;
    for (std::size_t j = 0; j < STRIDE; ++j) past |= std::uint32_t{at[i + j] >= vertices};
    if (past) break;
  }
  for (; i < count; ++i) {
    if (at[i] >= vertices) return at + i;
  }
  return nullptr;
}

}  // namespace

Decoded<Inbound> mesh(Cursor& cursor, bool coloured) {
  QUORRIN_TRY(id, cursor.u32("mesh id"));
  QUORRIN_TRY(vertices, cursor.u32("vertex count"));
  QUORRIN_TRY(index_count, cursor.u32("index count"));
  QUORRIN_TRY(flags, cursor.u8("mesh flags"));
  if (vertices < 1 || vertices > MAX_VERTICES) {
    return Failed{invalid(fmt::format("mesh {}: {} vertices", id, vertices))};
  }
  if (index_count < 1 || index_count > MAX_INDICES || index_count % 3 != 0) {
    return Failed{invalid(fmt::format("mesh {}: {} indices", id, index_count))};
  }

  inbound::Mesh message{id, {}};
  Mesh& mesh = message.mesh;
  const std::uint64_t vertex_count = vertices;
  QUORRIN_TRY(positions, cursor.f32_vec(3 * vertex_count, "positions"));
  mesh.positions = std::move(positions);
  if (flags & MESH_NORMALS) {
    QUORRIN_TRY(normals, cursor.f32_vec(3 * vertex_count, "normals"));
    mesh.normals = std::move(normals);
  }
  if (flags & MESH_UVS) {
    QUORRIN_TRY(uvs, cursor.f32_vec(2 * vertex_count, "uvs"));
    mesh.uvs = std::move(uvs);
  }
  if (coloured && (flags & MESH_COLOURS)) {
    QUORRIN_TRY(colours, cursor.f32_vec(4 * vertex_count, "colours"));
    mesh.colours = std::move(colours);
  }
  QUORRIN_TRY(indices, cursor.u32_vec(index_count));
  mesh.indices = std::move(indices);

  if (const std::uint32_t* past = first_index_past(mesh.indices, vertices)) {
    return Failed{invalid(fmt::format("mesh {}: index {} past {} vertices", id, *past, vertices))};
  }
  return Inbound{std::move(message)};
}

Decoded<Inbound> texture(Cursor& cursor) {
  QUORRIN_TRY(id, cursor.u32("texture id"));
  QUORRIN_TRY(width, cursor.u32("texture width"));
  QUORRIN_TRY(height, cursor.u32("texture height"));
  QUORRIN_TRY(format, cursor.u8("texture format"));
  if (format > static_cast<std::uint8_t>(TextureFormat::Float32)) {
    return Failed{invalid(fmt::format("texture {}: format {}", id, format))};
  }
  if (width < 1 || width > MAX_TEXTURE_SIDE || height < 1 || height > MAX_TEXTURE_SIDE) {
    return Failed{invalid(fmt::format("texture {}: {}x{}", id, width, height))};
  }
  inbound::Texture message{id, {}};
  Texture& texture = message.texture;
  texture.width = width;
  texture.height = height;
  texture.format = static_cast<TextureFormat>(format);
  // At most 16384² texels of 16 bytes: 2^32, which needs the 64 bits.
  const std::uint64_t size = std::uint64_t{width} * height * texel_bytes(texture.format);
  // Float texels are light, or what scales it: an infinity or a NaN would reach every pixel.
  const std::string holder = fmt::format("texture {}", id);
  const bool floats = texture.format == TextureFormat::Float32;
  QUORRIN_TRY(texels, cursor.bytes(size, "texels", floats ? holder.c_str() : nullptr));
  texture.texels = std::move(texels);
  return Inbound{std::move(message)};
}

Decoded<Inbound> instances(Cursor& cursor) {
  QUORRIN_TRY(count, cursor.u32("instance count"));
  if (count > MAX_INSTANCES) return Failed{invalid(fmt::format("{} instances", count))};
  inbound::Instances message;
  // The announced count, unless the payload cannot hold that many.
  message.instances.reserve(std::min<std::size_t>(count, cursor.remaining() / INSTANCE_BYTES));
  for (std::uint32_t i = 0; i < count; ++i) {
    QUORRIN_TRY(mesh, cursor.u32("instance mesh"));
    QUORRIN_TRY(material, cursor.u32("instance material"));
    QUORRIN_TRY(transform, cursor.f32s<12>("instance transform"));
    message.instances.push_back(Instance{transform, mesh, material});
  }
  return Inbound{std::move(message)};
}

}  // namespace quorrin::decoders
