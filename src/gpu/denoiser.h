#pragma once
// The denoiser's GPU side: its own kernel (shaders/denoise.wgsl), pipelines and the resources
// of one picture size. It reads the guides that the trace kernel keeps when compiled with
// its guides switch, and never touches the accumulation.
#include <cstdint>

#include "base/result.h"
#include "gpu/device.h"
#include "gpu/handle.h"

namespace quorrin::gpu {

class Denoiser {
 public:
  // Compiles the kernel and its five pipelines; fails with "denoise pipeline: {}".
  static Result<Denoiser, std::string> create(const Device& device);

  // Queues the filter of a width x height picture of `samples` samples per pixel whose
  // guides `guides` holds (GUIDE_BYTES per pixel); the result lands in `denoised` and
  // `picture`. Resources are made anew when the size or the guide buffer changes.
  void run(const Device& device, WGPUBuffer guides, std::uint32_t width, std::uint32_t height,
           std::uint32_t samples);

  // The result, premultiplied RGBA f32 per pixel (copy source).
  const Buffer& denoised() const { return denoised_; }
  // The result as the trace kernel's output shows a picture: straight RGBA, rgba16float.
  const Texture& picture() const { return picture_; }

 private:
  Denoiser() = default;
  void resize(const Device& device, WGPUBuffer guides, std::uint32_t width, std::uint32_t height);

  ShaderModule module_;
  BindGroupLayout bind_group_layout_;
  PipelineLayout pipeline_layout_;
  ComputePipeline prepare_, regress_, sum_rows_, sum_columns_, blend_;
  Buffer params_;
  // Of the current size.
  Buffer features_, halves_, fits_, denoised_;
  Texture picture_;
  BindGroup bind_group_;
  WGPUBuffer bound_guides_ = nullptr;
  std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace quorrin::gpu
