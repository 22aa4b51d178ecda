#include "base/bytes.h"
#include "gpu/renderer.h"

namespace quorrin::gpu {

void Renderer::upload_geometry(const Scene& scene) {
  if (scene.meshes().empty()) {
    geometry_.reset();
    return;
  }
  upload::GeometryLayout layout = upload::layout_geometry(scene, mesh_bvhs_);
  Geometry g;
  g.vertex_buffer = storage("vertices", bytes_of(layout.vertices));
  g.triangle_buffer = storage("triangles", bytes_of(layout.packed.tris));
  layout.vertices = {};  // uploaded: the instances step needs only the packed trees and slots
  g.layout = std::move(layout);
  geometry_ = std::move(g);
}

}  // namespace quorrin::gpu
