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

}  // namespace

void Renderer::upload_instances(const Scene& scene) {
  const std::vector<Instance> drawable = geometry_ ? scene.drawable() : std::vector<Instance>{};
  MaterialList materials = material_list(drawable, scene.materials(), map_layers_, scene.textures());
  see_through_ = materials.features.see_through;
  catchers_ = materials.features.catchers;
  clearcoat_ = materials.features.clearcoat;
  normal_maps_ = materials.features.normal_maps;
  material_buffer_ = storage("materials", bytes_of(materials.records));

  const std::vector<Placed> placed = placed_list(drawable);
  emitters_.clear();
  emitter_weight_ = 0;
  if (emitter_sampling) {
    const Material fallback = fallback_material();
    std::vector<PlacedEmitter> shining;
    for (const Placed& p : placed) {
      auto stored = scene.materials().find(p.instance->material);
      shining.push_back({p.instance->transform, &scene.meshes().at(p.instance->mesh),
                         stored != scene.materials().end() ? &stored->second : &fallback,
                         materials.index.at(p.instance->material)});
    }
    Emitters collected = collect_emitters(shining);
    emitters_ = std::move(collected.records);
    emitter_weight_ = collected.weight;
  }

  std::vector<GpuInstance> records;
  if (!geometry_) {
    top_root_ = bvh::NO_NODE;
  } else {
    // The top tree's leaves address the instance records directly: store them in leaf order.
    std::vector<bvh::Placed> tops;
    for (const Placed& p : placed) {
      tops.push_back({static_cast<std::uint32_t>(geometry_->slots.at(p.instance->mesh).index),
                      p.instance->transform});
    }
    const bvh::PackedMeshes& packed = geometry_->packed;
    bvh::PackedTop top = bvh::pack_top(packed, tops, static_cast<std::uint32_t>(packed.nodes.size()));
    // The top tree follows the mesh trees in one buffer, written from where each part lies.
    node_buffer_ = storage("nodes", bytes_of(packed.nodes), bytes_of(top.nodes));
    top_root_ = top.root;
    for (std::size_t leaf = 0; leaf < top.order.size(); ++leaf) {
      const Instance& instance = *placed[top.order[leaf]].instance;
      const MeshSlot& slot = geometry_->slots.at(instance.mesh);
      GpuInstance record{};
      std::copy_n(top.to_object[leaf].data(), 12, &record.to_object[0][0]);
      record.base_vertex = slot.base_vertex;
      record.material = materials.index.at(instance.material);
      record.flags = slot.flags;
      record.root = packed.roots[slot.index];
      records.push_back(record);
    }
  }
  instance_buffer_ = storage("instances", bytes_of(records));
}

}  // namespace quorrin::gpu
