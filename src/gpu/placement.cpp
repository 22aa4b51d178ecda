#include "base/bytes.h"
#include "gpu/renderer.h"

namespace quorrin::gpu {

using upload::Features;
using upload::InstanceLayout;
using upload::layout_instances;
using upload::nodes_misfit;

bool Renderer::upload_placement(const Scene& scene) {
  InstanceLayout layout = layout_instances(scene, geometry_ ? &geometry_->layout : nullptr,
                                           map_layers_, options_.emitter_sampling);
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
    node_buffer_ =
        storage("nodes", bytes_of(geometry_->layout.packed.nodes), bytes_of(layout.top_nodes));
  }
  top_root_ = layout.top_root;
  instance_buffer_ = storage("instances", bytes_of(layout.records));
  return true;
}

}  // namespace quorrin::gpu
