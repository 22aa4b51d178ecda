#pragma once
// A buffer's contents made readable by the CPU (WebGPU maps the buffer): a one-shot completion.
// The library's callback sends the outcome from whatever thread it runs on; the caller waits
// for it on its own thread.
#include <memory>
#include <mutex>
#include <optional>

#include "gpu/handle.h"

namespace quorrin::gpu {

class ReadbackRequest {
 public:
  // Requests the whole buffer for reading.
  static ReadbackRequest start(WGPUInstance instance, WGPUBuffer buffer);

  // Blocks until the callback has run; true when the buffer is mapped.
  bool wait();

 private:
  struct Shared {
    std::mutex lock;
    std::optional<bool> mapped;
  };
  static void send(WGPUMapAsyncStatus status, WGPUStringView, void* shared, void*);

  WGPUInstance instance_ = nullptr;
  WGPUFuture future_{};
  std::shared_ptr<Shared> shared_;
};

}  // namespace quorrin::gpu
