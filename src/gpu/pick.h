#pragma once
// The choice of adapter, a pure function over what the adapters report, so that every rule can
// be checked with made-up adapter lists.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "webgpu/webgpu.h"

namespace quorrin::gpu {

// What the choice looks at of one adapter, in enumeration order.
struct AdapterSummary {
  std::string name;
  WGPUAdapterType type = WGPUAdapterType_Unknown;
  WGPUBackendType backend = WGPUBackendType_Undefined;
};

// The index of the chosen adapter in `adapters`. Discrete GPUs score 4, integrated ones 2,
// others 0; Vulkan adds 1; the best adapter that is not a CPU wins, and equal scores go to the
// adapter enumerated later. With no such adapter, a software (CPU) adapter is the last resort,
// so machines without a GPU still render; the Null backend, which runs nothing, never
// qualifies. Nothing when no adapter qualifies. The kernel always walks the CPU-built BVH:
// the GPU library offers no ray queries.
std::optional<std::size_t> pick(std::span<const AdapterSummary> adapters);

// The backend as the description line names it: "Vulkan", "Metal", "Dx12", "Gl", ...
const char* backend_name(WGPUBackendType backend);

// The one-line description of a device: "{name} ({backend}, BVH walk)", with "WebGPU" for
// an adapter without a name.
std::string describe(const AdapterSummary& adapter);

}  // namespace quorrin::gpu
