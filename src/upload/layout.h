#pragma once
// The CPU side of bringing the GPU copy up to date: the records that the geometry and
// instances steps of the renderer's sync compute from the scene, before any GPU resource is
// created from them.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "bvh/build.h"
#include "bvh/pack.h"
#include "scene/scene.h"
#include "upload/emitters.h"
#include "upload/map_layers.h"
#include "upload/material_records.h"
#include "upload/records.h"

namespace quorrin::upload {

// One mesh's place in the shared vertex and triangle buffers.
struct MeshSlot {
  std::size_t index = 0;  // position in ascending mesh-id order
  std::uint32_t base_vertex = 0;
  std::uint32_t flags = 0;  // HAS_NORMALS, HAS_UVS, HAS_COLOURS
  std::uint32_t colours = 0;  // with HAS_COLOURS, GpuInstance::colours
};

// Per mesh id, the hierarchy built over it and the mesh revision it was built from.
using MeshTrees = std::map<std::uint32_t, std::pair<std::uint64_t, bvh::Bvh>>;

struct GeometryLayout {
  // Mesh after mesh in ascending id order, then the colours of the meshes that have them.
  std::vector<GpuVertex> vertices;
  bvh::PackedMeshes packed;
  std::map<std::uint32_t, MeshSlot> slots;  // by mesh id
};

// The vertex records and packed trees of every stored mesh. Trees in `trees` whose revision
// is still the mesh's are reused; the others are built, and trees of meshes gone are dropped.
GeometryLayout layout_geometry(const Scene& scene, MeshTrees& trees);

struct InstanceLayout {
  MaterialList materials;
  Emitters emitters;                 // none unless emitters are sampled
  std::vector<bvh::Node> top_nodes;  // they follow the mesh trees' nodes in the kernel's array
  std::size_t nodes = 0;             // the mesh trees' nodes and the top tree's
  std::uint32_t top_root = bvh::NO_NODE;
  std::vector<GpuInstance> records;  // in the top tree's leaf order
};

// The material, emitter, node and instance records of the placed instances. Without
// geometry nothing is drawable and there are no nodes and no instance records.
InstanceLayout layout_instances(const Scene& scene, const GeometryLayout* geometry,
                                const MapLayers& layers, bool emitter_sampling);

}  // namespace quorrin::upload
