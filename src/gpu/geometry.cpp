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

void Renderer::upload_geometry(const Scene& scene) {
  if (scene.meshes().empty()) {
    geometry_.reset();
    return;
  }
  Geometry g;
  std::vector<GpuVertex> vertices;
  for (const auto& [id, mesh] : scene.meshes()) {
    MeshSlot slot;
    slot.index = g.slots.size();
    slot.base_vertex = static_cast<std::uint32_t>(vertices.size());
    slot.flags = (mesh.normals ? HAS_NORMALS : 0) | (mesh.uvs ? HAS_UVS : 0);
    g.slots.emplace(id, slot);
    append_vertices(mesh, vertices);
  }
  g.vertex_buffer = storage("vertices", bytes_of(vertices));

  // Keep the hierarchies of meshes whose revision is unchanged; build the others.
  const auto& revisions = scene.mesh_revisions();
  std::erase_if(mesh_bvhs_, [&](const auto& cached) {
    auto found = revisions.find(cached.first);
    return found == revisions.end() || found->second != cached.second.first;
  });
  std::vector<bvh::MeshInput> inputs;
  for (const auto& [id, mesh] : scene.meshes()) {
    auto cached = mesh_bvhs_.find(id);
    if (cached == mesh_bvhs_.end()) {
      std::vector<float> boxes = bvh::triangle_boxes(mesh.positions, mesh.indices);
      bvh::Bvh tree = bvh::build(boxes, bvh::MESH_MAX_LEAF, bvh::MESH_STACK);
      cached = mesh_bvhs_.emplace(id, std::pair{revisions.at(id), std::move(tree)}).first;
    }
    inputs.push_back({mesh.positions, mesh.indices, cached->second.second, g.slots.at(id).base_vertex});
  }
  g.packed = bvh::pack_meshes(inputs);
  g.triangle_buffer = storage("triangles", bytes_of(g.packed.tris));
  geometry_ = std::move(g);
}

}  // namespace quorrin::gpu
