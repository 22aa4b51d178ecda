#include "upload/material_records.h"

#include <cfloat>
#include <cmath>

namespace quorrin::upload {

namespace {

// The record's map layer of each SLOT_*.
constexpr std::int32_t GpuMaterial::*LAYER_OF_SLOT[MAP_SLOTS] = {
    &GpuMaterial::base_map,      &GpuMaterial::roughness_map,
    &GpuMaterial::metalness_map, &GpuMaterial::emissive_map,
    &GpuMaterial::normal_map,    &GpuMaterial::alpha_map,
    &GpuMaterial::clearcoat_map, &GpuMaterial::clearcoat_roughness_map};

}  // namespace

Material fallback_material() {
  Material m;
  m.base_colour = {0.8f, 0.8f, 0.8f, 1};
  m.emissive = {0, 0, 0, 0};
  m.params = {0.5f, 0, 0, 1.5f};
  m.alpha_test = 0;
  m.flags = 0;
  m.normal_scale = {1, 1};
  m.clearcoat = 0;
  m.clearcoat_roughness = 0;
  m.specular = 1;
  m.specular_colour = {1, 1, 1};
  return m;
}

GpuMaterial gpu_material(const Material& material, const MapLayers& layers,
                         const std::map<std::uint32_t, Texture>& textures) {
  GpuMaterial g;
  for (int c = 0; c < 3; ++c) {
    g.base[c] = material.base_colour[c];
    g.emissive[c] = material.emissive[c];
    g.specular_tint[c] = material.specular_colour[c];
  }
  g.opacity = material.base_colour[3];
  g.emissive_intensity = material.emissive[3];
  // The kernel shines colour × intensity: keep that product within f32.
  for (int c = 0; c < 3; ++c) {
    if (std::isinf(g.emissive[c] * g.emissive_intensity))
      g.emissive[c] = std::copysign(FLT_MAX / g.emissive_intensity, g.emissive[c]);
  }
  g.roughness = material.params[0];
  g.metalness = material.params[1];
  g.transmission = material.params[2];
  g.ior = material.params[3];
  g.alpha_cutoff = material.alpha_test;
  g.transparent = (material.flags & MATERIAL_MAP_ALPHA) ? 1.0f : 0.0f;
  g.catcher = (material.flags & MATERIAL_SHADOW_CATCHER) ? 1.0f : 0.0f;
  g.clearcoat = material.clearcoat;
  g.clearcoat_roughness = material.clearcoat_roughness;
  g.normal_scale[0] = material.normal_scale[0];
  g.normal_scale[1] = material.normal_scale[1];
  g.specular = material.specular;
  for (std::uint32_t slot = 0; slot < MAP_SLOTS; ++slot) {
    const MapRef& map = material.maps[slot];
    g.*LAYER_OF_SLOT[slot] = slot_layer(map, slot, layers, textures);
    std::array<float, 4>& u = g.uv[2 * slot];
    std::array<float, 4>& v = g.uv[2 * slot + 1];
    for (int k = 0; k < 3; ++k) {
      u[k] = map.transform[k];
      v[k] = map.transform[3 + k];
    }
    u[3] = static_cast<float>(map.wrap[0]);
    v[3] = static_cast<float>(map.wrap[1]);
  }
  return g;
}

void fold_features(Features& features, const Material& material) {
  bool map_alpha = material.flags & MATERIAL_MAP_ALPHA;
  bool alpha_source = material.base_colour[3] < 1 || names_texture(material.maps[SLOT_BASE]) ||
                      names_texture(material.maps[SLOT_ALPHA]);
  features.see_through |= material.alpha_test > 0 || (map_alpha && alpha_source);
  features.catchers |= (material.flags & MATERIAL_SHADOW_CATCHER) != 0;
  features.clearcoat |= material.clearcoat > 0;
  features.normal_maps |= names_texture(material.maps[SLOT_NORMAL]);
}

MaterialList material_list(std::span<const Instance> drawable,
                           const std::map<std::uint32_t, Material>& materials,
                           const MapLayers& layers,
                           const std::map<std::uint32_t, Texture>& textures) {
  MaterialList list;
  const Material fallback = fallback_material();
  for (const Instance& instance : drawable) {
    auto [entry, fresh] =
        list.index.try_emplace(instance.material, static_cast<std::uint32_t>(list.records.size()));
    if (!fresh) continue;
    auto stored = materials.find(instance.material);
    const Material& material = stored == materials.end() ? fallback : stored->second;
    fold_features(list.features, material);
    list.records.push_back(gpu_material(material, layers, textures));
  }
  if (list.records.empty()) list.records.push_back(gpu_material(fallback, layers, textures));
  return list;
}

}  // namespace quorrin::upload
