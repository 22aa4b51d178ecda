// The GPU layer's fixed costs: opening the device, and compiling the kernel.
#include <benchmark/benchmark.h>

#include <string>

#include "gpu/device.h"
#include "gpu/kernel.h"

namespace quorrin::gpu {
namespace {

std::string full_kernel() { return kernel_source(true); }

// Instance, every backend's adapters, the choice and the device request.
void BM_OpenDevice(benchmark::State& state) {
  for (auto _ : state) {
    auto device = Device::open();
    if (!device) state.SkipWithError(device.error().c_str());
    benchmark::DoNotOptimize(device);
  }
}
BENCHMARK(BM_OpenDevice)->Unit(benchmark::kMillisecond)->Iterations(5);

// Parsing and validating the whole kernel text (BVH walk backend and integrator).
void BM_CompileKernelModule(benchmark::State& state) {
  auto device = Device::open();
  if (!device) return state.SkipWithError(device.error().c_str());
  const std::string source = full_kernel();
  for (auto _ : state) {
    auto module =
        device->scoped("trace pipeline", [&] { return device->shader_module("trace", source); });
    if (!module) state.SkipWithError(module.error().c_str());
  }
  state.counters["bytes"] = static_cast<double>(source.size());
}
BENCHMARK(BM_CompileKernelModule)->Unit(benchmark::kMillisecond)->Iterations(5);

// The kernel's pipeline with every switch on (key 15) and with every switch off (key 0),
// down to the driver's machine code; needs the kernel's entry point `trace`.
void BM_CompileTracePipeline(benchmark::State& state) {
  auto device = Device::open();
  if (!device) return state.SkipWithError(device.error().c_str());
  const std::string source = full_kernel();
  if (source.find("fn trace(") == std::string::npos)
    return state.SkipWithError("the kernel has no entry point `trace` yet");
  const double on = state.range(0) ? 1.0 : 0.0;
  const WGPUConstantEntry constants[] = {{nullptr, label("WITH_SEE_THROUGH"), on},
                                         {nullptr, label("WITH_CLEARCOAT"), on},
                                         {nullptr, label("WITH_NORMAL_MAPS"), on},
                                         {nullptr, label("WITH_CATCHERS"), on}};
  for (auto _ : state) {
    auto pipeline = device->scoped("trace pipeline", [&] {
      ShaderModule module = device->shader_module("trace", source);
      WGPUComputePipelineDescriptor descriptor{};
      descriptor.label = label("trace");
      descriptor.compute.module = module.get();
      descriptor.compute.entryPoint = label("trace");
      descriptor.compute.constantCount = 4;
      descriptor.compute.constants = constants;
      return ComputePipeline::adopt(wgpuDeviceCreateComputePipeline(device->get(), &descriptor));
    });
    if (!pipeline) state.SkipWithError(pipeline.error().c_str());
  }
}
BENCHMARK(BM_CompileTracePipeline)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quorrin::gpu

BENCHMARK_MAIN();
