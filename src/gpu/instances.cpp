#include "base/bytes.h"
#include "gpu/emitters.h"
#include "gpu/material_records.h"
#include "gpu/renderer.h"

namespace quorrin::gpu {
namespace {

// A drawable instance whose transform has an inverse: it is drawn and may shine.
struct Placed {
  const Instance* instance;
  bvh::Affine to_object;
};

std::vector<Placed> placed_list(std::span<const Instance> drawable) {
  std::vector<Placed> placed;
  for (const Instance& instance : drawable) {
    std::optional<std::array<double, 12>> inverse = bvh::invert_affine(instance.transform);
    if (!inverse) continue;
    Placed p{&instance, {}};
    for (std::size_t i = 0; i < 12; ++i) p.to_object[i] = static_cast<float>((*inverse)[i]);
    placed.push_back(p);
  }
  return placed;
}

Emitters shining(const Scene& scene, std::span<const Placed> placed, const MaterialList& materials) {
  const Material fallback = fallback_material();
  std::vector<PlacedEmitter> emitters;
  for (const Placed& p : placed) {
    auto stored = scene.materials().find(p.instance->material);
    emitters.push_back({p.instance->transform, &scene.meshes().at(p.instance->mesh),
                        stored != scene.materials().end() ? &stored->second : &fallback,
                        materials.index.at(p.instance->material)});
  }
  return collect_emitters(emitters);
}

}  // namespace

InstanceLayout layout_instances(const Scene& scene, const GeometryLayout* geometry,
                                const MapLayers& layers, bool emitter_sampling) {
  InstanceLayout out;
  const std::vector<Instance> drawable = geometry ? scene.drawable() : std::vector<Instance>{};
  out.materials = material_list(drawable, scene.materials(), layers, scene.textures());
  const std::vector<Placed> placed = placed_list(drawable);
  if (emitter_sampling) out.emitters = shining(scene, placed, out.materials);
  if (!geometry) return out;

  // The top tree's leaves address the instance records directly: store them in leaf order.
  std::vector<bvh::Placed> tops;
  for (const Placed& p : placed) {
    tops.push_back({static_cast<std::uint32_t>(geometry->slots.at(p.instance->mesh).index),
                    p.instance->transform});
  }
  const bvh::PackedMeshes& packed = geometry->packed;
  bvh::PackedTop top = bvh::pack_top(packed, tops, static_cast<std::uint32_t>(packed.nodes.size()));
  out.top_nodes = std::move(top.nodes);
  out.nodes = packed.nodes.size() + out.top_nodes.size();
  out.top_root = top.root;
  for (std::size_t leaf = 0; leaf < top.order.size(); ++leaf) {
    const Instance& instance = *placed[top.order[leaf]].instance;
    const MeshSlot& slot = geometry->slots.at(instance.mesh);
    GpuInstance record{};
    std::copy_n(top.to_object[leaf].data(), 12, &record.to_object[0][0]);
    record.material = out.materials.index.at(instance.material);
    record.flags = slot.flags;
    record.root = packed.roots[slot.index];
    out.records.push_back(record);
  }
  return out;
}

bool Renderer::upload_instances(const Scene& scene) {
  InstanceLayout layout = layout_instances(scene, geometry_ ? &geometry_->layout : nullptr,
                                           map_layers_, emitter_sampling);
  if (std::optional<std::string> misfit = nodes_misfit(layout.nodes, allowance())) {
    refuse(*misfit);
    return false;
  }
  const Features& features = layout.materials.features;
  see_through_ = features.see_through;
  catchers_ = features.catchers;
  clearcoat_ = features.clearcoat;
  normal_maps_ = features.normal_maps;
  material_buffer_ = storage("materials", bytes_of(layout.materials.records));
  emitters_ = std::move(layout.emitters.records);
  emitter_weight_ = layout.emitters.weight;
  if (geometry_) {
    // The top tree follows the mesh trees in one buffer, written from where each part lies.
    node_buffer_ = storage("nodes", bytes_of(geometry_->layout.packed.nodes), bytes_of(layout.top_nodes));
  }
  top_root_ = layout.top_root;
  instance_buffer_ = storage("instances", bytes_of(layout.records));
  return true;
}

}  // namespace quorrin::gpu
