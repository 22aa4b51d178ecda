#pragma once
// A one-shot completion for buffer mappings. The library's callback sends the outcome from
// whatever thread it runs on; the caller waits for it on its own thread.
#include <memory>
#include <mutex>
#include <optional>

#include "gpu/handle.h"

namespace quorrin::gpu {

class MapReceiver {
 public:
  // Requests the mapping of the whole buffer for reading.
  static MapReceiver map_for_reading(WGPUInstance instance, WGPUBuffer buffer);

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
