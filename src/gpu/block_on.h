#pragma once
// Runs one asynchronous request of the GPU library to completion on the calling thread.
#include <string>
#include <string_view>

#include "base/check.h"
#include "webgpu/webgpu.h"

namespace quorrin::gpu {

// The instance must have been created with the TimedWaitAny feature, and the request's
// callback mode must let WaitAny run it (WaitAnyOnly or wider). Returns once the callback ran.
inline void block_on(WGPUInstance instance, WGPUFuture future) {
  WGPUFutureWaitInfo wait{future, false};
  while (!wait.completed) {
    // An error here means an unknown future or a bad instance: waiting again cannot help.
    QUORRIN_CHECK(wgpuInstanceWaitAny(instance, 1, &wait, UINT64_MAX) != WGPUWaitStatus_Error);
  }
}

// The library's message text as a string (its views are not null-terminated).
inline std::string text(WGPUStringView view) {
  if (view.data == nullptr) return {};
  if (view.length == WGPU_STRLEN) return std::string(view.data);
  return std::string(view.data, view.length);
}

}  // namespace quorrin::gpu
