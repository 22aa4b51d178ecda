#pragma once
// The sticky record of GPU failures. The device's error and loss handlers write it from
// whatever thread the GPU library calls them on; the owning thread reads it through `get`.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quorrin::gpu {

struct Failure {
  std::atomic<bool> failed{false};
  std::mutex lock;
  std::optional<std::string> last_error;

  // Sets the flag first, then stores the text, replacing any earlier one.
  void record(std::string_view text);
  // Nothing while healthy; once failed, the latest text, or "GPU error" before one is stored.
  std::optional<std::string> get();
};

}  // namespace quorrin::gpu
