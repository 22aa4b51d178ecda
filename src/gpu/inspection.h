#pragma once
// A look inside a Renderer for tests and benchmarks: the state that its public calls keep to
// themselves. The program never uses it.
#include "gpu/renderer.h"

namespace quorrin::gpu {

class Inspection {
 public:
  explicit Inspection(Renderer& renderer) : r_(renderer) {}

  const Device& device() const { return r_.device_; }
  const std::optional<Target>& target() const { return r_.target_; }
  // The kernel variants compiled so far, by the key of their switches.
  const std::map<std::uint32_t, ComputePipeline>& pipelines() const {
    return r_.kernel_.pipelines();
  }
  // The key of the variant the scene needs, compiled on first use.
  std::uint32_t pipeline(const Scene& scene) const {
    const Switches switches = r_.switches(scene);
    r_.kernel_.pipeline(r_.device_, switches);
    return switches.key();
  }
  bool has_group() const { return static_cast<bool>(r_.group_); }
  const upload::MeshTrees& mesh_bvhs() const { return r_.scene_.mesh_bvhs(); }
  std::uint32_t top_root() const { return r_.scene_.top_root(); }
  WGPUTexture map_texture() const { return r_.scene_.maps().get(); }
  bool normal_maps() const { return r_.scene_.features().normal_maps; }
  bool sky_picture() const { return r_.scene_.sky().picture; }
  std::uint32_t sky_columns() const { return r_.scene_.sky().columns; }
  const std::vector<upload::GpuLight>& lamps() const { return r_.scene_.lamps(); }
  std::uint32_t rect_lamps() const { return r_.scene_.rect_lamps(); }
  const std::vector<upload::GpuEmitter>& emitters() const { return r_.scene_.emitters(); }

 private:
  Renderer& r_;
};

}  // namespace quorrin::gpu
