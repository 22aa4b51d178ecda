#pragma once
// The kernel's material records, one per material in use, and the feature flags that choose
// the kernel's specialisation.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "protocol/records.h"
#include "upload/map_layers.h"
#include "upload/records.h"

namespace quorrin::upload {

// What an instance is shaded with when its material id names no stored material, and the one
// record when nothing is drawable: mid-grey, roughness 0.5 (not the decoding defaults).
Material fallback_material();

// The record of a material, with each slot's layer (-1 for none), uv transform and wraps.
GpuMaterial gpu_material(const Material& material, const MapLayers& layers,
                         const std::map<std::uint32_t, Texture>& textures);

// What the materials in use ask of the kernel.
struct Features {
  bool see_through = false;
  bool catchers = false;
  bool clearcoat = false;
  bool normal_maps = false;
  bool vertex_colours = false;  // of the placed meshes, not the materials
  bool operator==(const Features&) const = default;
};

// Adds what one material asks for. Whether a slot names a texture goes by its id alone.
void fold_features(Features& features, const Material& material);

struct MaterialList {
  std::map<std::uint32_t, std::uint32_t> index;  // material id -> material index
  std::vector<GpuMaterial> records;              // by material index; never empty
  Features features;
};

// Numbers the material ids of the drawable instances in order of first use and packs their
// records; an id that names no stored material gets the fallback material.
MaterialList material_list(std::span<const Instance> drawable,
                           const std::map<std::uint32_t, Material>& materials,
                           const MapLayers& layers,
                           const std::map<std::uint32_t, Texture>& textures);

}  // namespace quorrin::upload
