#pragma once
// The choice of adapter and tracing backend, a pure function over what the adapters report,
// so that every rule can be checked with made-up adapter lists.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "gpu/webgpu.h"

namespace quorrin::gpu {

// How the kernel finds surfaces, fixed when the device is opened.
enum class Walk : std::uint32_t {
  Query = 0,  // the GPU's own acceleration structures, through ray queries
  Bvh = 1,    // hierarchies built on the CPU, walked by the kernel
};

// What the choice looks at of one adapter, in enumeration order.
struct AdapterSummary {
  std::string name;
  WGPUAdapterType type = WGPUAdapterType_Unknown;
  WGPUBackendType backend = WGPUBackendType_Undefined;
  bool ray_queries = false;  // offers acceleration structures and ray queries in shaders
};

struct Choice {
  std::size_t index = 0;  // into the list given to `pick`
  Walk walk = Walk::Bvh;
};

// Discrete GPUs score 4, integrated ones 2, others 0; Vulkan adds 1. Adapters with ray queries
// win over the score unless `force_bvh`; then the best adapter that is not a CPU, on the BVH
// walk. Equal scores go to the adapter enumerated later. With no such adapter, a software
// (CPU) adapter is the last resort, so machines without a GPU still render; the Null backend,
// which runs nothing, never qualifies. Nothing when no adapter qualifies.
std::optional<Choice> pick(std::span<const AdapterSummary> adapters, bool force_bvh);

// The backend as the description line names it: "Vulkan", "Metal", "Dx12", "Gl", ...
const char* backend_name(WGPUBackendType backend);

// The one-line description of a device: "{name} ({backend}, {walk})", with the walk as
// "ray queries" or "BVH walk", and "WebGPU" for an adapter without a name.
std::string describe(const AdapterSummary& adapter, Walk walk);

}  // namespace quorrin::gpu
