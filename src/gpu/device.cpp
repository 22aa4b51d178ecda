#include "gpu/device.h"

#include <fmt/core.h>

#include "base/check.h"
#include "base/log.h"
#include "gpu/library_output.h"
#include "gpu/software_threads.h"

namespace quorrin::gpu {
namespace {

Instance create_instance() {
  // lavapipe reads its thread count when the instance loads it.
  spread_software_dispatches();
  // Waiting on futures with a timeout (block_on) needs this feature.
  const WGPUInstanceFeatureName timed_wait = WGPUInstanceFeatureName_TimedWaitAny;
  WGPUInstanceDescriptor descriptor{};
  descriptor.requiredFeatureCount = 1;
  descriptor.requiredFeatures = &timed_wait;
  return Instance::adopt(wgpuCreateInstance(&descriptor));
}

// ---- Failure handlers ------------------------------------------------------------------

// Both handlers share one heap-held owner of the failure record. The loss handler runs
// exactly once, last, whatever ends the device (even a failed creation), and frees it.
void on_uncaptured_error(const WGPUDevice*, WGPUErrorType, WGPUStringView message, void* owner,
                         void*) {
  (*static_cast<std::shared_ptr<Failure>*>(owner))->record(text(message));
}

void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message,
                    void* owner, void*) {
  auto* failure = static_cast<std::shared_ptr<Failure>*>(owner);
  // Destroying or dropping the device is how it ends normally: not a failure.
  if (reason == WGPUDeviceLostReason_Unknown)
    (*failure)->record(fmt::format("device lost: {}", text(message)));
  delete failure;
}

// Dawn's own log records go to the process log; shader compiler output gets its own target.
void on_log(WGPULoggingType type, WGPUStringView message, void*, void*) {
  std::string line = text(message);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  const log::Level level = type == WGPULoggingType_Error     ? log::Level::Error
                           : type == WGPULoggingType_Warning ? log::Level::Warn
                           : type == WGPULoggingType_Info    ? log::Level::Info
                                                             : log::Level::Debug;
  const bool shader = line.starts_with("Compilation log");
  log::emit(level, shader ? "dawn::shader" : "dawn::device", line);
}

// ---- Requests --------------------------------------------------------------------------

struct DeviceRequest {
  DeviceHandle device;
  std::string error;
};

Result<DeviceHandle, std::string> request_device(const Instance& instance, const Adapter& adapter,
                                                 const WGPULimits& limits,
                                                 std::span<const WGPUFeatureName> features,
                                                 const std::shared_ptr<Failure>& failure) {
  WGPUDeviceDescriptor descriptor{};
  descriptor.label = label("quorrin");
  descriptor.requiredLimits = &limits;
  descriptor.requiredFeatureCount = features.size();
  descriptor.requiredFeatures = features.data();
  auto* owner = new std::shared_ptr<Failure>(failure);
  descriptor.deviceLostCallbackInfo = {nullptr, WGPUCallbackMode_AllowSpontaneous, on_device_lost,
                                       owner, nullptr};
  descriptor.uncapturedErrorCallbackInfo = {nullptr, on_uncaptured_error, owner, nullptr};

  DeviceRequest request;
  auto done = [](WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message,
                 void* into, void*) {
    auto* request = static_cast<DeviceRequest*>(into);
    if (status == WGPURequestDeviceStatus_Success)
      request->device = DeviceHandle::adopt(device);
    else
      request->error = text(message);
  };
  block_on(instance.get(), wgpuAdapterRequestDevice(
                               adapter.get(), &descriptor,
                               {nullptr, WGPUCallbackMode_WaitAnyOnly, done, &request, nullptr}));
  if (!request.device) return Failed{fmt::format("device: {}", request.error)};
  return std::move(request.device);
}

}  // namespace

Result<Device, std::string> Device::open(std::span<const WGPUFeatureName> wanted) {
  Device device;
  Adapters adapters;
  with_library_output_logged([&] {
    device.instance_ = create_instance();
    adapters = enumerate_adapters(device.instance());
  });
  auto choice = pick(adapters.summaries);
  if (!choice) return Failed{std::string(NO_GPU)};
  const Adapter& adapter = adapters.handles[*choice];
  device.adapter_ = adapters.summaries[*choice];

  // The device may use everything the adapter offers, not just the library's defaults.
  device.limits_ = WGPULimits{};
  if (wgpuAdapterGetLimits(adapter.get(), &device.limits_) != WGPUStatus_Success)
    return Failed{std::string("device: the adapter reports no limits")};
  std::vector<WGPUFeatureName> features;
  for (WGPUFeatureName feature : wanted)
    if (wgpuAdapterHasFeature(adapter.get(), feature)) features.push_back(feature);
  device.failure_ = std::make_shared<Failure>();
  auto opened =
      request_device(device.instance_, adapter, device.limits_, features, device.failure_);
  if (!opened) return Failed{std::move(opened).error()};
  device.device_ = std::move(*opened);
  device.queue_ = Queue::adopt(wgpuDeviceGetQueue(device.get()));
  wgpuDeviceSetLoggingCallback(device.get(), {nullptr, on_log, nullptr, nullptr});
  return device;
}

WGPUFuture Device::submitted_work_done() const {
  auto done = [](WGPUQueueWorkDoneStatus, WGPUStringView, void*, void*) {};
  return wgpuQueueOnSubmittedWorkDone(
      queue(), {nullptr, WGPUCallbackMode_WaitAnyOnly, done, nullptr, nullptr});
}

void Device::wait() const { block_on(submitted_work_done()); }

bool Device::wait(std::chrono::milliseconds every, const std::function<bool()>& meanwhile) const {
  WGPUFutureWaitInfo wait{submitted_work_done(), false};
  const auto timeout = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(every).count());
  for (;;) {
    const WGPUWaitStatus status = wgpuInstanceWaitAny(instance(), 1, &wait, timeout);
    QUORRIN_CHECK(status != WGPUWaitStatus_Error);
    if (wait.completed) return true;
    if (!meanwhile()) return false;
  }
}

std::optional<std::string> Device::validate(const std::function<void()>& steps) const {
  wgpuDevicePushErrorScope(get(), WGPUErrorFilter_Validation);
  steps();
  std::optional<std::string> error;
  auto done = [](WGPUPopErrorScopeStatus status, WGPUErrorType type, WGPUStringView message,
                 void* into, void*) {
    auto* error = static_cast<std::optional<std::string>*>(into);
    if (status != WGPUPopErrorScopeStatus_Success)
      error->emplace(fmt::format("error scope lost: {}", text(message)));
    else if (type != WGPUErrorType_NoError)
      error->emplace(text(message));
  };
  block_on(wgpuDevicePopErrorScope(get(),
                                   {nullptr, WGPUCallbackMode_WaitAnyOnly, done, &error, nullptr}));
  return error;
}

ShaderModule Device::shader_module(std::string_view name, std::string_view wgsl) const {
  WGPUShaderSourceWGSL source{};
  source.chain.sType = WGPUSType_ShaderSourceWGSL;
  source.code = label(wgsl);
  WGPUShaderModuleDescriptor descriptor{};
  descriptor.nextInChain = &source.chain;
  descriptor.label = label(name);
  return ShaderModule::adopt(wgpuDeviceCreateShaderModule(get(), &descriptor));
}

void print_error(std::string_view error) {
  fmt::print(stderr, "{}\n", error);
  if (error == NO_GPU) fmt::print(stderr, "{}\n", NO_GPU_HINT);
}

}  // namespace quorrin::gpu
