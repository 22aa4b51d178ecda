#include "gpu/failure.h"

namespace quorrin::gpu {

void Failure::record(std::string_view text) {
  failed.store(true);
  std::lock_guard guard(lock);
  last_error.emplace(text);
}

std::optional<std::string> Failure::get() {
  if (!failed.load()) return std::nullopt;
  std::lock_guard guard(lock);
  return last_error.value_or("GPU error");
}

}  // namespace quorrin::gpu
