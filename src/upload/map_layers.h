#pragma once
// Which textures the materials use as maps, and which layer of the map texture holds each.
// A texture used with two pairs of wraps takes two layers, because the resampling bakes the
// wraps into the layer's edge texels.
//
// The kernel reads base colour and emissive maps through an sRGB-decoding view. A linear
// texture in one of those slots therefore gets a layer of its own whose colour is stored
// sRGB-encoded, so that the view gives back the linear values; sRGB textures serve every slot
// from one layer.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include "protocol/list.h"
#include "protocol/records.h"

namespace quorrin::upload {

struct MapKey {
  std::uint32_t texture = 0;
  Wrap wrap_u = Wrap::Repeat;
  Wrap wrap_v = Wrap::Repeat;
  bool colour = false;  // a linear texture read through the sRGB-decoding view
  auto operator<=>(const MapKey&) const = default;
};

using MapLayers = std::map<MapKey, std::int32_t>;

// Slots read through the sRGB-decoding view.
constexpr bool is_colour_slot(std::uint32_t slot) {
  return slot == SLOT_BASE || slot == SLOT_EMISSIVE;
}

// A slot names a texture when its id, read as a signed 32-bit number, is not negative.
constexpr bool names_texture(const MapRef& map) { return map.texture < 0x80000000u; }

// The key a slot of a material reads, or none when it names no texture that is stored.
std::optional<MapKey> slot_key(const MapRef& map, std::uint32_t slot,
                               const std::map<std::uint32_t, Texture>& textures);

// The keys of every slot of every stored material, leaving out the sky picture.
std::set<MapKey> map_keys(const std::map<std::uint32_t, Material>& materials,
                          const std::map<std::uint32_t, Texture>& textures,
                          std::uint32_t sky_texture);

// The first min(limit, keys) keys in ascending order get layers 0, 1, …; the rest get none.
MapLayers assign_layers(const std::set<MapKey>& keys, std::uint32_t limit);

// The layer of a slot of a material: -1 when it names no texture or its key has no layer.
std::int32_t slot_layer(const MapRef& map, std::uint32_t slot, const MapLayers& layers,
                        const std::map<std::uint32_t, Texture>& textures);

// The MAP_SIDE × MAP_SIDE RGBA8 texels of the layer for a key of this texture.
List<std::uint8_t> layer_texels(const Texture& texture, const MapKey& key);

}  // namespace quorrin::upload
