#include <array>
#include <tuple>

#include "gpu/device.h"

namespace quorrin::gpu {
namespace {

// The library offers no enumeration call, only "the best adapter for these options"; asking
// once per backend and power preference reaches every adapter a machine normally has.
constexpr std::array backends{WGPUBackendType_Vulkan, WGPUBackendType_Metal,
                              WGPUBackendType_D3D12,  WGPUBackendType_D3D11,
                              WGPUBackendType_OpenGL, WGPUBackendType_OpenGLES};
constexpr std::array preferences{WGPUPowerPreference_HighPerformance, WGPUPowerPreference_LowPower};

Adapter request_adapter(WGPUInstance instance, WGPUBackendType backend,
                        WGPUPowerPreference preference) {
  WGPURequestAdapterOptions options{};
  options.powerPreference = preference;
  options.backendType = backend;
  Adapter adapter;
  auto done = [](WGPURequestAdapterStatus status, WGPUAdapter found, WGPUStringView, void* into,
                 void*) {
    if (status == WGPURequestAdapterStatus_Success)
      *static_cast<Adapter*>(into) = Adapter::adopt(found);
  };
  block_on(instance, wgpuInstanceRequestAdapter(
                         instance, &options,
                         {nullptr, WGPUCallbackMode_WaitAnyOnly, done, &adapter, nullptr}));
  return adapter;
}

struct Identity {
  AdapterSummary summary;
  std::uint32_t vendor = 0;
  std::uint32_t device = 0;
  bool operator==(const Identity& o) const {
    return std::tie(summary.name, summary.type, summary.backend, vendor, device) ==
           std::tie(o.summary.name, o.summary.type, o.summary.backend, o.vendor, o.device);
  }
};

Identity identify(const Adapter& adapter) {
  WGPUAdapterInfo info{};
  Identity id;
  if (wgpuAdapterGetInfo(adapter.get(), &info) != WGPUStatus_Success) return id;
  id.summary.name = text(info.device);
  id.summary.type = info.adapterType;
  id.summary.backend = info.backendType;
  id.vendor = info.vendorID;
  id.device = info.deviceID;
  wgpuAdapterInfoFreeMembers(info);
  return id;
}

}  // namespace

Adapters enumerate_adapters(WGPUInstance instance) {
  Adapters found;
  std::vector<Identity> seen;
  for (WGPUBackendType backend : backends) {
    for (WGPUPowerPreference preference : preferences) {
      Adapter adapter = request_adapter(instance, backend, preference);
      if (!adapter) continue;
      Identity id = identify(adapter);
      if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
      seen.push_back(id);
      found.summaries.push_back(id.summary);
      found.handles.push_back(std::move(adapter));
    }
  }
  return found;
}

}  // namespace quorrin::gpu
