#pragma once
// The scene as the kernel reads it: the storage buffers of vertices, triangles, tree nodes,
// instances, materials and lights, the material maps, and the sky with its sampling grid. It
// brings itself up to date from the scene store; what it uploads is computed without the GPU
// in src/upload.
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "base/phases.h"
#include "gpu/device.h"
#include "gpu/handle.h"
#include "scene/scene.h"
#include "upload/fit.h"
#include "upload/layout.h"
#include "upload/map_layers.h"
#include "upload/material_records.h"
#include "upload/records.h"

namespace quorrin::gpu {

// The sky as the kernel sees it.
struct Sky {
  Texture texture;  // the picture in rgba16float; 1 x 1 without one
  Buffer cells;     // the sampling grid's cells (EnvCell)
  bool picture = false;
  std::uint32_t columns = 0, rows = 0;  // of the grid; 0 x 0 when the picture is not sampled
};

class GpuScene {
 public:
  // Fixed for the renderer's life.
  struct Options {
    bool sky_sampling = true;                // a sky picture is sampled by its table
    bool emitter_sampling = true;            // emissive triangles are sampled directly
    std::uint32_t layer_cap = 256;           // map layers at most (the device may allow fewer)
    std::uint64_t binding_cap = UINT64_MAX;  // below the device's storage binding limit
  };

  // Placeholders where the scene has nothing yet.
  static GpuScene create(const Device& device, const Options& options);

  GpuScene(GpuScene&&) noexcept = default;
  GpuScene& operator=(GpuScene&&) noexcept = default;

  // Uploads what `changed` names. A scene over the device's limits is refused with a failure
  // on the device's record that names what is too large: false, and nothing more is built.
  bool update(const Device& device, const Scene& scene, const Changes& changed);

  // What the placed materials use: the kernel's feature switches follow them.
  const upload::Features& features() const { return features_; }
  // The camera block's fields that describe the uploaded scene: the sky, the lights, the
  // top tree's root.
  void describe(upload::GpuCamera& camera) const;

  // What the bindings hold; an "empty" buffer stands in for the vertices and triangles of a
  // scene without any.
  const Buffer& vertices() const;
  const Buffer& triangles() const;
  const Buffer& nodes() const { return nodes_; }
  const Buffer& instances() const { return instances_; }
  const Buffer& materials() const { return materials_; }
  const Buffer& lights() const { return lights_; }
  const Texture& maps() const { return maps_; }
  const Sky& sky() const { return sky_; }

  // Looked at by tests and benchmarks.
  const upload::MeshTrees& mesh_bvhs() const { return mesh_bvhs_; }
  std::uint32_t top_root() const { return top_root_; }
  const std::vector<upload::GpuLight>& lamps() const { return lamps_; }
  std::uint32_t rect_lamps() const { return rect_lamps_; }
  const std::vector<upload::GpuEmitter>& emitters() const { return emitters_; }

  // The wall time of update's steps so far: "sky", "maps" (resampling), "trees", "placement"
  // and "upload" (handing the bytes to the GPU library).
  const Phases& phases() const { return phases_; }

 private:
  GpuScene() = default;

  struct Geometry {
    Buffer vertices;
    Buffer triangles;
    upload::GeometryLayout layout;  // its vertex records emptied once uploaded
  };

  // The steps of update.
  void upload_sky(const Device& device, const Scene& scene);
  void upload_maps(const Device& device, const Scene& scene, bool textures_changed);
  void upload_geometry(const Device& device, const Scene& scene);
  // The placed instances and what follows from them: the material records they use, the
  // emissive triangles, the top tree and the instance records. False when the scene's nodes
  // do not fit; the failure is recorded.
  bool upload_placement(const Device& device, const Scene& scene);
  void gather_lamps(const Scene& scene);
  void upload_lights(const Device& device);

  upload::Allowance allowance(const Device& device) const;

  Options options_;
  std::optional<Geometry> geometry_;
  upload::MeshTrees mesh_bvhs_;
  Buffer empty_;
  Buffer nodes_, instances_, materials_, lights_;
  std::vector<upload::GpuLight> lamps_;
  std::vector<upload::GpuEmitter> emitters_;
  Texture maps_;
  upload::MapLayers map_layers_;
  std::set<upload::MapKey> map_keys_;  // every key in use at the last build, with a layer or not
  Sky sky_;
  std::uint32_t top_root_ = bvh::NO_NODE;
  std::uint32_t rect_lamps_ = 0;
  float emitter_weight_ = 0;
  upload::Features features_;
  Phases phases_;
};

}  // namespace quorrin::gpu
