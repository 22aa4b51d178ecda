#include "upload/fit.h"

#include <fmt/core.h>

#include <algorithm>
#include <set>

#include "bvh/entry.h"
#include "bvh/records.h"
#include "upload/bands.h"
#include "upload/emitters.h"
#include "upload/records.h"

namespace quorrin::upload {
namespace {

// Sizes as people read them: MiB or KiB to one decimal, none where it is 0, or bytes.
std::string readable(std::uint64_t bytes) {
  constexpr std::uint64_t KIB = 1024, MIB = KIB * KIB;
  const auto in = [&](std::uint64_t unit, const char* name) {
    std::string number =
        fmt::format("{:.1f}", static_cast<double>(bytes) / static_cast<double>(unit));
    if (number.ends_with(".0")) number.resize(number.size() - 2);
    return number + " " + name;
  };
  if (bytes >= MIB) return in(MIB, "MiB");
  if (bytes >= KIB) return in(KIB, "KiB");
  return fmt::format("{} bytes", bytes);
}

std::optional<std::string> misfit(std::string_view what, std::uint64_t bytes,
                                  std::uint64_t allowed) {
  if (bytes <= allowed) return std::nullopt;
  std::string need = readable(bytes), allows = readable(allowed);
  if (need == allows) {  // just over: only bytes tell them apart
    need = fmt::format("{} bytes", bytes);
    allows = fmt::format("{} bytes", allowed);
  }
  return fmt::format(
      "scene too large for this GPU: the {} need {} in one buffer, the device allows {}", what,
      need, allows);
}

struct Counts {
  std::uint64_t vertices = 0, triangles = 0, instances = 0, materials = 0, lights = 0;
  bool catchers = false;
};

Counts count(const Scene& scene, bool emitter_sampling) {
  Counts c;
  for (const auto& [id, mesh] : scene.meshes()) {
    c.vertices += mesh.positions.size() / 3;
    if (mesh.colours) c.vertices += (mesh.colours->size() / 4 + 1) / 2;  // GpuColourPair
    c.triangles += mesh.indices.size() / 3;
  }
  std::set<std::uint32_t> materials;
  std::uint64_t emissive = 0;
  for (const Instance& instance : scene.drawable()) {
    ++c.instances;
    materials.insert(instance.material);
    auto stored = scene.materials().find(instance.material);
    if (stored == scene.materials().end()) continue;  // the fallback neither shines nor catches
    c.catchers |= (stored->second.flags & MATERIAL_SHADOW_CATCHER) != 0;
    if (emitter_sampling && emission_weight(stored->second) > 0)
      emissive += scene.meshes().at(instance.mesh).indices.size() / 3;
  }
  c.materials = std::max<std::uint64_t>(materials.size(), 1);
  // Past the cap no emissive triangle is sampled; there is always at least one record.
  c.lights =
      std::max<std::uint64_t>(scene.lights().size() + (emissive > MAX_EMITTERS ? 0 : emissive), 1);
  return c;
}

// Over a storage binding: "scene too large for this GPU: the {what} need ...".
std::optional<std::string> storage_misfit(std::string_view what, std::uint64_t bytes,
                                          const Allowance& allowance) {
  return misfit(what, bytes, std::min(allowance.binding, allowance.buffer));
}

// The trees' entries address triangles, nodes and instances with 28 bits.
std::optional<std::string> entry_misfit(std::string_view what, std::uint64_t count) {
  constexpr std::uint64_t reach = std::uint64_t{bvh::INDEX_MASK} + 1;
  if (count <= reach) return std::nullopt;
  return fmt::format("scene too large: {} {}, the BVH addresses at most {}", count, what, reach);
}

}  // namespace

std::optional<std::string> scene_misfit(const Scene& scene, const Allowance& allowance,
                                        bool emitter_sampling) {
  const Counts c = count(scene, emitter_sampling);
  if (auto m = entry_misfit("triangles", c.triangles)) return m;
  if (auto m = entry_misfit("instances", c.instances)) return m;
  const std::pair<const char*, std::uint64_t> buffers[] = {
      {"triangles", c.triangles * sizeof(bvh::Tri)},
      {"vertices", c.vertices * sizeof(GpuVertex)},
      {"instances", c.instances * sizeof(GpuInstance)},
      {"materials", c.materials * sizeof(GpuMaterial)},
      {"lights", c.lights * sizeof(GpuLight)},
  };
  for (const auto& [what, bytes] : buffers)
    if (auto m = storage_misfit(what, bytes, allowance)) return m;
  if (!scene.view_known()) return std::nullopt;
  const std::uint64_t width = scene.view_width(), height = scene.view_height();
  if (auto m = storage_misfit("picture's running sums", width * height * (c.catchers ? 64 : 16),
                              allowance))
    return m;
  return misfit("picture's readback rows", std::uint64_t{row_bytes(scene.view_width())} * height,
                allowance.buffer);
}

std::optional<std::string> nodes_misfit(std::uint64_t nodes, const Allowance& allowance) {
  if (auto m = entry_misfit("BVH nodes", nodes)) return m;
  return storage_misfit("BVH nodes", nodes * sizeof(bvh::Node), allowance);
}

}  // namespace quorrin::upload
