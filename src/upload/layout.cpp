#include "upload/layout.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace quorrin::upload {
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

// The colours of one mesh as vertex records of two colours each, appended to `out`: red,
// green and blue from 0 up, alpha within [0, 1].
void append_colours(const List<float>& colours, std::vector<GpuVertex>& out) {
  const std::size_t count = colours.size() / 4;
  for (std::size_t i = 0; i < count; i += 2) {
    GpuColourPair pair{};
    for (std::size_t k = 0; k < 2 && i + k < count; ++k) {
      const float* c = &colours[4 * (i + k)];
      pair.colours[k] = {std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f),
                         std::clamp(c[3], 0.0f, 1.0f)};
    }
    out.push_back(std::bit_cast<GpuVertex>(pair));
  }
}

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

Emitters shining(const Scene& scene, std::span<const Placed> placed,
                 const MaterialList& materials) {
  const Material fallback = fallback_material();
  std::vector<PlacedEmitter> emitters;
  for (const Placed& p : placed) {
    auto stored = scene.materials().find(p.instance->material);
    emitters.push_back({p.instance->transform, &scene.meshes().at(p.instance->mesh),
                        stored != scene.materials().end() ? &stored->second : &fallback,
                        materials.index.at(p.instance->material)});
  }
  return collect_emitters(emitters);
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
  for (const auto& [id, mesh] : scene.meshes()) {
    if (!mesh.colours) continue;
    MeshSlot& slot = g.slots.at(id);
    slot.flags |= HAS_COLOURS;
    // Colour half-records count from the buffer's start: vertex i's is i + colours.
    slot.colours = 2 * static_cast<std::uint32_t>(g.vertices.size()) - slot.base_vertex;
    append_colours(*mesh.colours, g.vertices);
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
    inputs.push_back(
        {mesh.positions, mesh.indices, cached->second.second, g.slots.at(id).base_vertex});
  }
  g.packed = bvh::pack_meshes(inputs);
  return g;
}

InstanceLayout layout_instances(const Scene& scene, const GeometryLayout* geometry,
                                const MapLayers& layers, bool emitter_sampling) {
  InstanceLayout out;
  const std::vector<Instance> drawable = geometry ? scene.drawable() : std::vector<Instance>{};
  out.materials = material_list(drawable, scene.materials(), layers, scene.textures());
  const std::vector<Placed> placed = placed_list(drawable);
  if (emitter_sampling) out.emitters = shining(scene, placed, out.materials);
  if (!geometry) return out;

  // The top tree's leaves address the instance records directly: store them in leaf order.
  std::vector<bvh::Placed> tops;
  for (const Placed& p : placed) {
    tops.push_back({static_cast<std::uint32_t>(geometry->slots.at(p.instance->mesh).index),
                    p.instance->transform});
  }
  const bvh::PackedMeshes& packed = geometry->packed;
  bvh::PackedTop top = bvh::pack_top(packed, tops, static_cast<std::uint32_t>(packed.nodes.size()));
  out.top_nodes = std::move(top.nodes);
  out.nodes = packed.nodes.size() + out.top_nodes.size();
  out.top_root = top.root;
  for (std::size_t leaf = 0; leaf < top.order.size(); ++leaf) {
    const Instance& instance = *placed[top.order[leaf]].instance;
    const MeshSlot& slot = geometry->slots.at(instance.mesh);
    GpuInstance record{};
    std::copy_n(top.to_object[leaf].data(), 12, &record.to_object[0][0]);
    record.material = out.materials.index.at(instance.material);
    record.flags = slot.flags;
    record.root = packed.roots[slot.index];
    record.colours = slot.colours;
    out.materials.features.vertex_colours |= (slot.flags & HAS_COLOURS) != 0;
    out.records.push_back(record);
  }
  return out;
}

}  // namespace quorrin::upload
