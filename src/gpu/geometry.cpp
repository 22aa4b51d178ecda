#include <cstring>

#include "base/bytes.h"
#include "gpu/renderer.h"

namespace quorrin::gpu {
namespace {

// The kernel's vertex records of one mesh, appended to `out`.
void append_vertices(const Mesh& mesh, std::vector<GpuVertex>& out) {
  const std::size_t count = mesh.positions.size() / 3;
  for (std::size_t i = 0; i < count; ++i) {
    GpuVertex v{};
    std::memcpy(v.position.data(), &mesh.positions[3 * i], 12);
    if (mesh.normals) std::memcpy(v.normal.data(), &(*mesh.normals)[3 * i], 12);
    if (mesh.uvs) {
      v.u = (*mesh.uvs)[2 * i];
      v.v = (*mesh.uvs)[2 * i + 1];
    }
    out.push_back(v);
  }
}

}  // namespace

GeometryLayout layout_geometry(const Scene& scene, MeshTrees& trees) {
  GeometryLayout g;
  for (const auto& [id, mesh] : scene.meshes()) {
    MeshSlot slot;
    slot.index = g.slots.size();
    slot.base_vertex = static_cast<std::uint32_t>(g.vertices.size());
    slot.flags = (mesh.normals ? HAS_NORMALS : 0) | (mesh.uvs ? HAS_UVS : 0);
    g.slots.emplace(id, slot);
    append_vertices(mesh, g.vertices);
  }

  // Keep the hierarchies of meshes whose revision is unchanged; build the others.
  const auto& revisions = scene.mesh_revisions();
  std::erase_if(trees, [&](const auto& cached) {
    auto found = revisions.find(cached.first);
    return found == revisions.end() || found->second != cached.second.first;
  });
  std::vector<bvh::MeshInput> inputs;
  for (const auto& [id, mesh] : scene.meshes()) {
    auto cached = trees.find(id);
    if (cached == trees.end()) {
      std::vector<float> boxes = bvh::triangle_boxes(mesh.positions, mesh.indices);
      bvh::Bvh tree = bvh::build(boxes, bvh::MESH_MAX_LEAF, bvh::MESH_STACK);
      cached = trees.emplace(id, std::pair{revisions.at(id), std::move(tree)}).first;
    }
    inputs.push_back({mesh.positions, mesh.indices, cached->second.second, g.slots.at(id).base_vertex});
  }
  g.packed = bvh::pack_meshes(inputs);
  return g;
}

void Renderer::upload_geometry(const Scene& scene) {
  if (scene.meshes().empty()) {
    geometry_.reset();
    return;
  }
  GeometryLayout layout = layout_geometry(scene, mesh_bvhs_);
  Geometry g;
  g.vertex_buffer = storage("vertices", bytes_of(layout.vertices));
  g.triangle_buffer = storage("triangles", bytes_of(layout.packed.tris));
  layout.vertices = {};  // uploaded: the instances step needs only the packed trees and slots
  g.layout = std::move(layout);
  geometry_ = std::move(g);
}

}  // namespace quorrin::gpu
