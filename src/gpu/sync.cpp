#include <algorithm>

#include "gpu/renderer.h"

namespace quorrin::gpu {

upload::Allowance Renderer::allowance() const {
  const WGPULimits& limits = device_.limits();
  return {std::min(limits.maxStorageBufferBindingSize, options_.binding_cap), limits.maxBufferSize};
}

void Renderer::sync(Scene& scene) {
  const Changes changed = scene.changes;
  scene.changes.clear();
  if (std::optional<std::string> misfit =
          upload::scene_misfit(scene, allowance(), options_.emitter_sampling)) {
    refuse(*misfit);
    return;
  }
  if (changed.textures) {
    upload_sky(scene);
    upload_maps(scene, true);
  } else if (changed.materials) {
    upload_maps(scene, false);  // may find the maps in use unchanged
  }
  if (changed.geometry) upload_geometry(scene);

  const bool placed =
      changed.geometry || changed.instances || changed.materials || changed.textures;
  if (placed) {
    // Catchers need an accumulation four times larger: a new target.
    const bool had_catchers = catchers_;
    if (!upload_placement(scene)) return;
    if (catchers_ != had_catchers && !changed.view_size && scene.view_known()) {
      resize(scene.view_width(), scene.view_height());
      group_ = BindGroup();
    }
  }
  if (changed.lights) gather_lamps(scene);
  if (changed.lights || placed) upload_lights();
  if (changed.view_size && scene.view_known()) resize(scene.view_width(), scene.view_height());

  Changes resources = changed;
  resources.restart = false;
  if (resources.any()) group_ = BindGroup();  // the next pass binds the new resources
  if (changed.restart) {
    accumulated_ = 0;
    next_row_ = 0;  // the unfinished pass belongs to the old picture
  }
}

}  // namespace quorrin::gpu
