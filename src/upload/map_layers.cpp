#include "upload/map_layers.h"

#include "upload/map_resample.h"

namespace quorrin::upload {

std::optional<MapKey> slot_key(const MapRef& map, std::uint32_t slot,
                               const std::map<std::uint32_t, Texture>& textures) {
  if (!names_texture(map)) return std::nullopt;
  auto texture = textures.find(map.texture);
  if (texture == textures.end()) return std::nullopt;
  bool colour = is_colour_slot(slot) && texture->second.format != TextureFormat::Srgb8;
  return MapKey{map.texture, map.wrap[0], map.wrap[1], colour};
}

std::set<MapKey> map_keys(const std::map<std::uint32_t, Material>& materials,
                          const std::map<std::uint32_t, Texture>& textures,
                          std::uint32_t sky_texture) {
  std::set<MapKey> keys;
  for (const auto& [id, material] : materials) {
    for (std::uint32_t slot = 0; slot < MAP_SLOTS; ++slot) {
      const MapRef& map = material.maps[slot];
      if (map.texture == sky_texture) continue;
      if (auto key = slot_key(map, slot, textures)) keys.insert(*key);
    }
  }
  return keys;
}

MapLayers assign_layers(const std::set<MapKey>& keys, std::uint32_t limit) {
  MapLayers layers;
  std::int32_t next = 0;
  for (const MapKey& key : keys) {
    if (static_cast<std::uint32_t>(next) >= limit) break;
    layers.emplace(key, next++);
  }
  return layers;
}

std::int32_t slot_layer(const MapRef& map, std::uint32_t slot, const MapLayers& layers,
                        const std::map<std::uint32_t, Texture>& textures) {
  auto key = slot_key(map, slot, textures);
  if (!key) return -1;
  auto layer = layers.find(*key);
  return layer == layers.end() ? -1 : layer->second;
}

List<std::uint8_t> layer_texels(const Texture& texture, const MapKey& key) {
  bool srgb = texture.format == TextureFormat::Srgb8;
  LayerCoding coding{srgb, srgb || key.colour};
  if (texture.format == TextureFormat::Float32) {
    List<std::uint8_t> bytes = texture_as_rgba8(texture.texels);
    return resample_rgba8(bytes, texture.width, texture.height, coding, key.wrap_u, key.wrap_v);
  }
  return resample_rgba8(texture.texels, texture.width, texture.height, coding, key.wrap_u,
                        key.wrap_v);
}

}  // namespace quorrin::upload
