#include "gpu/denoiser.h"

#include <fmt/core.h>

#include <array>

#include "gpu/helpers.h"
#include "gpu/textures.h"
#include "shaders/shaders.h"
#include "upload/records.h"

namespace quorrin::gpu {
namespace {

constexpr std::uint32_t WORKGROUP = 8;  // the kernel's workgroups are 8 x 8 pixels
constexpr std::uint32_t LINES = 64;     // the line sums take 64 rows or columns a workgroup
constexpr std::uint32_t ESTIMATES = 2;  // per pixel, as the kernel's ESTIMATES

// The kernel's `Params`.
struct DenoiseParams {
  std::uint32_t width = 0, height = 0;
  std::uint32_t samples = 0;
  std::uint32_t pad = 0;
};

enum Binding : std::uint32_t { PARAMS, GUIDES, FEATURES, HALVES, FITS, DENOISED, PICTURE };

BindGroupLayout create_layout(WGPUDevice device) {
  WGPUBindGroupLayoutEntry params = buffer_entry(PARAMS, WGPUBufferBindingType_Uniform);
  params.buffer.minBindingSize = sizeof(DenoiseParams);
  const auto storage = WGPUBufferBindingType_Storage;
  const WGPUBindGroupLayoutEntry entries[] = {
      params,
      buffer_entry(GUIDES, WGPUBufferBindingType_ReadOnlyStorage),
      buffer_entry(FEATURES, storage),
      buffer_entry(HALVES, storage),
      buffer_entry(FITS, storage),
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
    d.regress_ = create_pipeline(raw, d.pipeline_layout_.get(), d.module_.get(), "regress");
    d.sum_rows_ = create_pipeline(raw, d.pipeline_layout_.get(), d.module_.get(), "sum_rows");
    d.sum_columns_ =
        create_pipeline(raw, d.pipeline_layout_.get(), d.module_.get(), "sum_columns");
    d.blend_ = create_pipeline(raw, d.pipeline_layout_.get(), d.module_.get(), "blend");
    d.params_ = create_buffer(raw, "denoise", sizeof(DenoiseParams),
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
  features_ = create_buffer(raw, "denoise features", pixels * 32, storage);
  halves_ = create_buffer(raw, "denoise halves", pixels * 64, storage);
  fits_ = create_buffer(raw, "denoise fits", pixels * 16 * ESTIMATES, storage);
  denoised_ = create_buffer(raw, "denoised", pixels * 16, storage | WGPUBufferUsage_CopySrc);
  picture_ = output_texture(raw, width, height, "denoised");

  const TextureView view = create_view(picture_);
  const WGPUBindGroupEntry entries[] = {
      bind_buffer(PARAMS, params_, sizeof(DenoiseParams)),
      bind_buffer(GUIDES, guides),
      bind_buffer(FEATURES, features_),
      bind_buffer(HALVES, halves_),
      bind_buffer(FITS, fits_),
      bind_buffer(DENOISED, denoised_),
      bind_view(PICTURE, view),
  };
  bind_group_ = create_bind_group(raw, "denoise", bind_group_layout_.get(), entries);
  bound_guides_ = guides;
  width_ = width;
  height_ = height;
}

void Denoiser::run(const Device& device, WGPUBuffer guides, std::uint32_t width,
                   std::uint32_t height, std::uint32_t samples) {
  if (guides != bound_guides_ || width != width_ || height != height_) {
    resize(device, guides, width, height);
  }
  const DenoiseParams params{width, height, samples};
  wgpuQueueWriteBuffer(device.queue(), params_.get(), 0, &params, sizeof params);
  const std::uint32_t columns = (width + WORKGROUP - 1) / WORKGROUP;
  const std::uint32_t rows = (height + WORKGROUP - 1) / WORKGROUP;
  CommandEncoder encoder =
      CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device.get(), nullptr));
  ComputePass pass = ComputePass::adopt(wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
  wgpuComputePassEncoderSetBindGroup(pass.get(), 0, bind_group_.get(), 0, nullptr);
  auto dispatch = [&](const ComputePipeline& pipeline, std::uint32_t x, std::uint32_t y) {
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpuComputePassEncoderDispatchWorkgroups(pass.get(), x, y, 1);
  };
  dispatch(prepare_, columns, rows);
  dispatch(regress_, columns, rows);
  dispatch(sum_rows_, (height + LINES - 1) / LINES, 1);
  dispatch(sum_columns_, (width + LINES - 1) / LINES, 1);
  dispatch(blend_, columns, rows);
  wgpuComputePassEncoderEnd(pass.get());
  submit(device.queue(), std::move(encoder));
}

}  // namespace quorrin::gpu
