#include "gpu/pick.h"

#include <fmt/core.h>

namespace quorrin::gpu {
namespace {

int score(const AdapterSummary& adapter) {
  int type = adapter.type == WGPUAdapterType_DiscreteGPU     ? 4
             : adapter.type == WGPUAdapterType_IntegratedGPU ? 2
                                                             : 0;
  return type + (adapter.backend == WGPUBackendType_Vulkan ? 1 : 0);
}

// The highest-scoring adapter that `admit` accepts; on equal scores the later one.
template <class Admit>
std::optional<std::size_t> best(std::span<const AdapterSummary> adapters, Admit admit) {
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    if (!admit(adapters[i])) continue;
    if (!chosen || score(adapters[i]) >= score(adapters[*chosen])) chosen = i;
  }
  return chosen;
}

}  // namespace

std::optional<std::size_t> pick(std::span<const AdapterSummary> adapters) {
  auto gpu = best(adapters, [](const AdapterSummary& a) { return a.type != WGPUAdapterType_CPU; });
  if (gpu) return gpu;
  return best(adapters, [](const AdapterSummary& a) {
    return a.type == WGPUAdapterType_CPU && a.backend != WGPUBackendType_Null;
  });
}

const char* backend_name(WGPUBackendType backend) {
  switch (backend) {
    case WGPUBackendType_Null: return "Noop";
    case WGPUBackendType_Vulkan: return "Vulkan";
    case WGPUBackendType_Metal: return "Metal";
    case WGPUBackendType_D3D12: return "Dx12";
    case WGPUBackendType_D3D11: return "Dx11";
    case WGPUBackendType_OpenGL:
    case WGPUBackendType_OpenGLES: return "Gl";
    case WGPUBackendType_WebGPU: return "BrowserWebGpu";
    case WGPUBackendType_Undefined: break;
  }
  return "Empty";
}

std::string describe(const AdapterSummary& adapter) {
  return fmt::format("{} ({}, BVH walk)", adapter.name.empty() ? "WebGPU" : adapter.name,
                     backend_name(adapter.backend));
}

}  // namespace quorrin::gpu
