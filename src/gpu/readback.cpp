#include "gpu/readback.h"

#include "gpu/block_on.h"

namespace quorrin::gpu {

ReadbackRequest ReadbackRequest::start(WGPUInstance instance, WGPUBuffer buffer) {
  ReadbackRequest request;
  request.instance_ = instance;
  request.shared_ = std::make_shared<Shared>();
  // The callback holds its own reference: it may outlive an abandoned request.
  auto* held = new std::shared_ptr<Shared>(request.shared_);
  request.future_ = wgpuBufferMapAsync(
      buffer, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE,
      {nullptr, WGPUCallbackMode_AllowSpontaneous, &ReadbackRequest::send, held, nullptr});
  return request;
}

void ReadbackRequest::send(WGPUMapAsyncStatus status, WGPUStringView, void* shared, void*) {
  auto* held = static_cast<std::shared_ptr<Shared>*>(shared);
  {
    std::lock_guard guard((*held)->lock);
    (*held)->mapped = status == WGPUMapAsyncStatus_Success;
  }
  delete held;
}

bool ReadbackRequest::wait() {
  block_on(instance_, future_);
  std::lock_guard guard(shared_->lock);
  return shared_->mapped.value_or(false);
}

}  // namespace quorrin::gpu
