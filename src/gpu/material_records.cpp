#include "gpu/material_records.h"

namespace quorrin::gpu {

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
  for (int c = 0; c < 4; ++c) {
    g.base[c] = material.base_colour[c];
    g.emissive[c] = material.emissive[c];
    g.params[c] = material.params[c];
  }
  g.alpha[0] = material.alpha_test;
  g.alpha[1] = (material.flags & MATERIAL_MAP_ALPHA) ? 1.0f : 0.0f;
  g.alpha[2] = (material.flags & MATERIAL_SHADOW_CATCHER) ? 1.0f : 0.0f;
  g.coat[0] = material.clearcoat;
  g.coat[1] = material.clearcoat_roughness;
  g.coat[2] = material.normal_scale[0];
  g.coat[3] = material.normal_scale[1];
  for (int c = 0; c < 3; ++c) g.specular[c] = material.specular_colour[c];
  g.specular[3] = material.specular;
  for (std::uint32_t slot = 0; slot < MAP_SLOTS; ++slot) {
    const MapRef& map = material.maps[slot];
    std::int32_t layer = slot_layer(map, slot, layers, textures);
    (slot < 4 ? g.maps[slot] : g.maps2[slot - 4]) = layer;
    float* u = g.uv[2 * slot];
    float* v = g.uv[2 * slot + 1];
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
    auto [entry, fresh] = list.index.try_emplace(instance.material,
                                                 static_cast<std::uint32_t>(list.records.size()));
    if (!fresh) continue;
    auto stored = materials.find(instance.material);
    const Material& material = stored == materials.end() ? fallback : stored->second;
    fold_features(list.features, material);
    list.records.push_back(gpu_material(material, layers, textures));
  }
  if (list.records.empty()) list.records.push_back(gpu_material(fallback, layers, textures));
  return list;
}

}  // namespace quorrin::gpu
