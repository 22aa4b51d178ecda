#include "gpu/mapping.h"

#include "gpu/block_on.h"

namespace quorrin::gpu {

MapReceiver MapReceiver::map_for_reading(WGPUInstance instance, WGPUBuffer buffer) {
  MapReceiver receiver;
  receiver.instance_ = instance;
  receiver.shared_ = std::make_shared<Shared>();
  // The callback holds its own reference: it may outlive an abandoned receiver.
  auto* held = new std::shared_ptr<Shared>(receiver.shared_);
  receiver.future_ = wgpuBufferMapAsync(
      buffer, WGPUMapMode_Read, 0, WGPU_WHOLE_MAP_SIZE,
      {nullptr, WGPUCallbackMode_AllowSpontaneous, &MapReceiver::send, held, nullptr});
  return receiver;
}

void MapReceiver::send(WGPUMapAsyncStatus status, WGPUStringView, void* shared, void*) {
  auto* held = static_cast<std::shared_ptr<Shared>*>(shared);
  {
    std::lock_guard guard((*held)->lock);
    (*held)->mapped = status == WGPUMapAsyncStatus_Success;
  }
  delete held;
}

bool MapReceiver::wait() {
  block_on(instance_, future_);
  std::lock_guard guard(shared_->lock);
  return shared_->mapped.value_or(false);
}

}  // namespace quorrin::gpu
