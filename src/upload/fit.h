#pragma once
// Whether a scene fits the device, checked before its buffers are built: a buffer over the
// device's limits would only fail later, inside the GPU library, with a text that names
// nothing the user knows.
#include <cstdint>
#include <optional>
#include <string>

#include "scene/scene.h"

namespace quorrin::upload {

// What the device lets one buffer hold, in bytes.
struct Allowance {
  std::uint64_t binding = 0;  // a storage buffer as the kernel binds it
  std::uint64_t buffer = 0;   // any buffer
};

// The first need of the scene over the device's limits, or over the reach of the trees'
// 28-bit entry indices, that is known before anything is built: triangles, vertices,
// instances, materials, lights (emissive triangles only when they are sampled) and the
// picture's buffers. The text reads "scene too large for this GPU: the {what} need {size} in
// one buffer, the device allows {size}", or "scene too large: {count} {what}, the BVH
// addresses at most 268435456".
std::optional<std::string> scene_misfit(const Scene& scene, const Allowance& allowance,
                                        bool emitter_sampling);

// The same for the kernel's node array, the mesh trees' nodes and the top tree's.
std::optional<std::string> nodes_misfit(std::uint64_t nodes, const Allowance& allowance);

}  // namespace quorrin::upload
