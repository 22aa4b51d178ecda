#include "gpu/denoiser.h"

#include <fmt/core.h>

#include <array>

#include "gpu/pipelines.h"
#include "gpu/textures.h"
#include "shaders/shaders.h"
#include "upload/records.h"

namespace quorrin::gpu {
namespace {

constexpr std::uint32_t WORKGROUP = 8;        // the kernel's workgroups are 8 x 8 pixels
constexpr std::uint64_t PARAMS_STRIDE = 256;  // one uniform slot per dispatch
constexpr std::uint32_t DISPATCHES = DENOISE_LEVELS + 2;

// The kernel's `Params`.
struct DenoiseParams {
  std::uint32_t width = 0, height = 0;
  std::uint32_t samples = 0;
  std::uint32_t step = 0;
};

enum Binding : std::uint32_t { PARAMS, GUIDES, FEATURES, LIGHT_IN, LIGHT_OUT, DENOISED, PICTURE };

BindGroupLayout create_layout(WGPUDevice device) {
  WGPUBindGroupLayoutEntry params = buffer_entry(PARAMS, WGPUBufferBindingType_Uniform);
  params.buffer.hasDynamicOffset = true;
  params.buffer.minBindingSize = sizeof(DenoiseParams);
  const auto storage = WGPUBufferBindingType_Storage;
  const WGPUBindGroupLayoutEntry entries[] = {
      params,
      buffer_entry(GUIDES, WGPUBufferBindingType_ReadOnlyStorage),
      buffer_entry(FEATURES, storage),
      buffer_entry(LIGHT_IN, storage),
      buffer_entry(LIGHT_OUT, storage),
      buffer_entry(DENOISED, storage),
      output_texture_entry(PICTURE),
  };
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = label("denoise");
  descriptor.entryCount = std::size(entries);
  descriptor.entries = entries;
  return BindGroupLayout::adopt(wgpuDeviceCreateBindGroupLayout(device, &descriptor));
}

ComputePipeline create_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                WGPUShaderModule module, const char* entry) {
  WGPUComputePipelineDescriptor descriptor{};
  descriptor.label = label("denoise");
  descriptor.layout = layout;
  descriptor.compute = {nullptr, module, label(entry), 0, nullptr};
  return ComputePipeline::adopt(wgpuDeviceCreateComputePipeline(device, &descriptor));
}

}  // namespace

Result<Denoiser, std::string> Denoiser::create(const Device& device) {
  Denoiser d;
  const WGPUDevice raw = device.get();
  std::optional<std::string> error = device.validate([&] {
    d.module_ = device.shader_module("denoise", shaders::denoise);
    d.bind_group_layout_ = create_layout(raw);
    d.pipeline_layout_ = create_pipeline_layout(raw, "denoise", d.bind_group_layout_);
    d.prepare_ = create_pipeline(raw, d.pipeline_layout_.get(), d.module_.get(), "prepare");
    d.level_ = create_pipeline(raw, d.pipeline_layout_.get(), d.module_.get(), "level");
    d.finish_ = create_pipeline(raw, d.pipeline_layout_.get(), d.module_.get(), "finish");
    d.params_ = create_buffer(raw, "denoise", PARAMS_STRIDE * DISPATCHES,
                              WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  });
  if (error) return Failed{fmt::format("denoise pipeline: {}", *error)};
  return d;
}

void Denoiser::resize(const Device& device, WGPUBuffer guides, std::uint32_t width,
                      std::uint32_t height) {
  const WGPUDevice raw = device.get();
  const std::uint64_t pixels = std::uint64_t{width} * height;
  const auto storage = WGPUBufferUsage_Storage;
  features_ = create_buffer(raw, "denoise features", pixels * 48, storage);
  light_a_ = create_buffer(raw, "denoise light", pixels * 16, storage);
  light_b_ = create_buffer(raw, "denoise light", pixels * 16, storage);
  denoised_ = create_buffer(raw, "denoised", pixels * 16, storage | WGPUBufferUsage_CopySrc);
  picture_ = output_texture(raw, width, height, "denoised");

  const TextureView view = create_view(picture_);
  auto group = [&](const Buffer& in, const Buffer& out) {
    const WGPUBindGroupEntry entries[] = {
        bind_buffer(PARAMS, params_, sizeof(DenoiseParams)),
        bind_buffer(GUIDES, guides),
        bind_buffer(FEATURES, features_),
        bind_buffer(LIGHT_IN, in),
        bind_buffer(LIGHT_OUT, out),
        bind_buffer(DENOISED, denoised_),
        bind_view(PICTURE, view),
    };
    WGPUBindGroupDescriptor descriptor{};
    descriptor.label = label("denoise");
    descriptor.layout = bind_group_layout_.get();
    descriptor.entryCount = std::size(entries);
    descriptor.entries = entries;
    return BindGroup::adopt(wgpuDeviceCreateBindGroup(raw, &descriptor));
  };
  a_to_b_ = group(light_a_, light_b_);
  b_to_a_ = group(light_b_, light_a_);
  bound_guides_ = guides;
  width_ = width;
  height_ = height;
}

void Denoiser::run(const Device& device, WGPUBuffer guides, std::uint32_t width,
                   std::uint32_t height, std::uint32_t samples) {
  if (guides != bound_guides_ || width != width_ || height != height_) {
    resize(device, guides, width, height);
  }
  // Slot 0 for prepare and finish, slot 1 + k for level k.
  for (std::uint32_t slot = 0; slot < DISPATCHES; ++slot) {
    const DenoiseParams params{width, height, samples, slot == 0 ? 0 : 1u << (slot - 1)};
    wgpuQueueWriteBuffer(device.queue(), params_.get(), PARAMS_STRIDE * slot, &params,
                         sizeof params);
  }
  const std::uint32_t columns = (width + WORKGROUP - 1) / WORKGROUP;
  const std::uint32_t rows = (height + WORKGROUP - 1) / WORKGROUP;
  CommandEncoder encoder =
      CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device.get(), nullptr));
  ComputePass pass = ComputePass::adopt(wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
  auto dispatch = [&](const ComputePipeline& pipeline, const BindGroup& group, std::uint32_t slot) {
    const auto offset = static_cast<std::uint32_t>(PARAMS_STRIDE * slot);
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 1, &offset);
    wgpuComputePassEncoderDispatchWorkgroups(pass.get(), columns, rows, 1);
  };
  // prepare writes light A, the levels go A to B, B to A, ..., ending in B, which finish reads.
  dispatch(prepare_, b_to_a_, 0);
  for (std::uint32_t k = 0; k < DENOISE_LEVELS; ++k)
    dispatch(level_, k % 2 == 0 ? a_to_b_ : b_to_a_, k + 1);
  dispatch(finish_, b_to_a_, 0);
  wgpuComputePassEncoderEnd(pass.get());
  CommandBuffer commands = CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  WGPUCommandBuffer submitted = commands.get();
  wgpuQueueSubmit(device.queue(), 1, &submitted);
}

}  // namespace quorrin::gpu
