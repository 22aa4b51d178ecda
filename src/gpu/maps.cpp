#include <algorithm>

#include "gpu/renderer.h"
#include "gpu/textures.h"

namespace quorrin::gpu {

using upload::assign_layers;
using upload::layer_texels;
using upload::map_keys;
using upload::MAP_SIDE;
using upload::MapKey;

void Renderer::upload_maps(const Scene& scene, bool textures_changed) {
  std::set<MapKey> keys = map_keys(scene.materials(), scene.textures(), scene.sky_texture());
  // Resampling is the slow part: skip it when neither the textures nor the maps in use changed.
  // The keys are those of the last build, not those of map_layers_, which leaves out the keys
  // beyond the layer limit.
  if (!textures_changed && keys == map_keys_) return;

  const std::uint32_t limit =
      std::min({device_.limits().maxTextureArrayLayers, 256u, options_.layer_cap});
  map_layers_ = assign_layers(keys, limit);
  map_keys_ = std::move(keys);
  map_texture_ = layer_texture(device_.get(), static_cast<std::uint32_t>(map_layers_.size()));
  for (const auto& [key, layer] : map_layers_) {
    const auto texels = layer_texels(scene.textures().at(key.texture), key);
    WGPUTexelCopyTextureInfo destination{
        map_texture_.get(), 0, {0, 0, static_cast<std::uint32_t>(layer)}, WGPUTextureAspect_All};
    WGPUTexelCopyBufferLayout layout{0, MAP_SIDE * 4, MAP_SIDE};
    WGPUExtent3D size{MAP_SIDE, MAP_SIDE, 1};
    wgpuQueueWriteTexture(device_.queue(), &destination, texels.data(), texels.size(), &layout,
                          &size);
  }
}

}  // namespace quorrin::gpu
