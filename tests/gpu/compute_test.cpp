// The GPU stack end to end: a device on the machine's adapter runs a compute shader written
// through our own declarations of the C API, and its result is read back.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gpu/device.h"

namespace quorrin::gpu {
namespace {

constexpr std::string_view kSquares = R"wgsl(
@group(0) @binding(0) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(4)
fn main(@builtin(global_invocation_id) id: vec3u) { out[id.x] = id.x * id.x + 7u; }
)wgsl";

Buffer make_buffer(const Device& device, std::uint64_t size, WGPUBufferUsage usage) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = label("test");
  descriptor.usage = usage;
  descriptor.size = size;
  return Buffer::adopt(wgpuDeviceCreateBuffer(device.get(), &descriptor));
}

TEST(Compute, RunsAShaderAndReadsItsResultBack) {
  auto opened = Device::open();
  ASSERT_TRUE(opened) << "no device: " << opened.error();
  const Device& device = *opened;
  constexpr std::uint32_t count = 8;
  constexpr std::uint64_t bytes = count * 4;

  ShaderModule module;
  ComputePipeline pipeline;
  auto error = device.validate([&] {
    module = device.shader_module("squares", kSquares);
    WGPUComputePipelineDescriptor descriptor{};
    descriptor.label = label("squares");
    descriptor.compute.module = module.get();
    descriptor.compute.entryPoint = label("main");
    pipeline = ComputePipeline::adopt(wgpuDeviceCreateComputePipeline(device.get(), &descriptor));
  });
  ASSERT_FALSE(error) << *error;

  Buffer out = make_buffer(device, bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  Buffer readback = make_buffer(device, bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  BindGroupLayout layout =
      BindGroupLayout::adopt(wgpuComputePipelineGetBindGroupLayout(pipeline.get(), 0));
  WGPUBindGroupEntry entry{};
  entry.binding = 0;
  entry.buffer = out.get();
  entry.size = bytes;
  WGPUBindGroupDescriptor group_descriptor{};
  group_descriptor.layout = layout.get();
  group_descriptor.entryCount = 1;
  group_descriptor.entries = &entry;
  BindGroup group = BindGroup::adopt(wgpuDeviceCreateBindGroup(device.get(), &group_descriptor));

  auto encoder = CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device.get(), nullptr));
  auto pass = ComputePass::adopt(wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
  wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
  wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
  wgpuComputePassEncoderDispatchWorkgroups(pass.get(), count / 4, 1, 1);
  wgpuComputePassEncoderEnd(pass.get());
  wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), out.get(), 0, readback.get(), 0, bytes);
  CommandBuffer commands = CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  WGPUCommandBuffer submitted = commands.get();
  wgpuQueueSubmit(device.queue(), 1, &submitted);

  bool mapped = false;
  auto done = [](WGPUMapAsyncStatus status, WGPUStringView, void* into, void*) {
    *static_cast<bool*>(into) = status == WGPUMapAsyncStatus_Success;
  };
  device.block_on(
      wgpuBufferMapAsync(readback.get(), WGPUMapMode_Read, 0, bytes,
                         {nullptr, WGPUCallbackMode_WaitAnyOnly, done, &mapped, nullptr}));
  ASSERT_TRUE(mapped);
  std::vector<std::uint32_t> values(count);
  std::memcpy(values.data(), wgpuBufferGetConstMappedRange(readback.get(), 0, bytes), bytes);
  wgpuBufferUnmap(readback.get());
  for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(values[i], i * i + 7) << i;
  EXPECT_FALSE(device.failure());
}

}  // namespace
}  // namespace quorrin::gpu
