#pragma once
// The opened GPU device: instance, chosen adapter, device and queue, the sticky failure
// record its handlers feed, and the helpers every GPU user needs (waiting on the library's
// futures, waiting for the queue, error scopes).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gpu/block_on.h"
#include "gpu/failure.h"
#include "gpu/handle.h"
#include "gpu/pick.h"

namespace quorrin::gpu {

// The creation error when no adapter will do, and the line that follows it on standard error.
inline constexpr std::string_view NO_GPU = "no GPU";
inline constexpr std::string_view NO_GPU_HINT =
    "quorrin needs a Vulkan driver: the GPU's own, or on a machine without a GPU Mesa's lavapipe "
    "(Debian's mesa-vulkan-drivers, from bookworm-backports on Debian 12)";

// Prints an error as a line on standard error; after NO_GPU, the hint follows.
void print_error(std::string_view error);

class Device {
 public:
  // Enumerates the adapters of every backend, picks one (see `pick`) and opens a device on
  // it, labelled "quorrin", with the adapter's own limits and those of the `wanted` features
  // the adapter offers (`has` tells which). Fails with "no GPU" or "device: {}".
  static Result<Device, std::string> open(std::span<const WGPUFeatureName> wanted = {});

  Device(Device&&) noexcept = default;
  Device& operator=(Device&&) noexcept = default;
  ~Device() = default;

  WGPUInstance instance() const { return instance_.get(); }
  WGPUDevice get() const { return device_.get(); }
  WGPUQueue queue() const { return queue_.get(); }
  const AdapterSummary& adapter() const { return adapter_; }
  const WGPULimits& limits() const { return limits_; }
  bool has(WGPUFeatureName feature) const { return wgpuDeviceHasFeature(get(), feature) != 0; }

  // Runs a request of the library to completion on this thread.
  void block_on(WGPUFuture future) const { gpu::block_on(instance(), future); }
  // Blocks until all submitted work has finished; GPU errors surface through `failure`.
  void wait() const;
  // The same, calling `meanwhile` every `every` while the work goes on (a pass that compiles
  // a kernel variant at its first dispatch may take many seconds). False, at once, when
  // `meanwhile` returns false: the work goes on unwaited for.
  bool wait(std::chrono::milliseconds every, const std::function<bool()>& meanwhile) const;
  // Nothing while healthy; the latest captured error or loss once one happened.
  std::optional<std::string> failure() const { return failure_->get(); }
  // The record that the device's error and loss handlers share.
  const std::shared_ptr<Failure>& failure_record() const { return failure_; }

  // Runs `steps` inside a validation error scope and returns the text of the first error it
  // caught, if any. Errors inside never reach the uncaptured-error handler.
  std::optional<std::string> validate(const std::function<void()>& steps) const;
  // Creates something under a validation error scope: what `make` returns, or, when the
  // scope caught an error, "{what}: {error}" (and what `make` built is released).
  template <class Make>
  auto scoped(std::string_view what, Make make) const -> Result<decltype(make()), std::string> {
    std::optional<decltype(make())> made;
    if (auto error = validate([&] { made.emplace(make()); }))
      return Failed{std::string(what).append(": ").append(*error)};
    return std::move(*made);
  }
  // Compiles WGSL text. Errors go where errors go at the time: inside `validate`, to it.
  ShaderModule shader_module(std::string_view label, std::string_view wgsl) const;

 private:
  Device() = default;
  // A future that completes once the work submitted so far has finished.
  WGPUFuture submitted_work_done() const;

  // Declared so that the device goes before the instance and the failure record after both.
  std::shared_ptr<Failure> failure_;
  Instance instance_;
  AdapterSummary adapter_;
  WGPULimits limits_{};
  DeviceHandle device_;
  Queue queue_;
};

// Every adapter the library offers on each of its backends, with their summaries.
struct Adapters {
  std::vector<Adapter> handles;
  std::vector<AdapterSummary> summaries;
};
Adapters enumerate_adapters(WGPUInstance instance);

}  // namespace quorrin::gpu
