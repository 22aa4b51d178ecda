#pragma once
// Move-only owners of WebGPU objects. A handle releases its object when it goes; sharing one
// object between two owners is explicit (`share`), never a hidden copy. Each handle is named
// after the object it owns.
#include <string_view>
#include <utility>

#include "webgpu/webgpu.h"

namespace quorrin::gpu {

template <class C, void (*AddRef)(C), void (*Release)(C)>
class Handle {
 public:
  Handle() = default;
  // Takes over a reference that the caller owns, such as a create function's result.
  static Handle adopt(C raw) {
    Handle h;
    h.raw_ = raw;
    return h;
  }
  Handle(Handle&& o) noexcept : raw_(std::exchange(o.raw_, nullptr)) {}
  Handle& operator=(Handle o) noexcept {
    std::swap(raw_, o.raw_);
    return *this;
  }
  ~Handle() {
    if (raw_) Release(raw_);
  }

  // A second owner of the same object.
  Handle share() const {
    if (raw_) AddRef(raw_);
    return adopt(raw_);
  }
  C get() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }

 private:
  C raw_ = nullptr;
};

using Instance = Handle<WGPUInstance, wgpuInstanceAddRef, wgpuInstanceRelease>;
using Adapter = Handle<WGPUAdapter, wgpuAdapterAddRef, wgpuAdapterRelease>;
// Not `Device`: that name is the class in gpu/device.h that owns this handle with its failures.
using DeviceHandle = Handle<WGPUDevice, wgpuDeviceAddRef, wgpuDeviceRelease>;
using Queue = Handle<WGPUQueue, wgpuQueueAddRef, wgpuQueueRelease>;
using Buffer = Handle<WGPUBuffer, wgpuBufferAddRef, wgpuBufferRelease>;
using Texture = Handle<WGPUTexture, wgpuTextureAddRef, wgpuTextureRelease>;
using TextureView = Handle<WGPUTextureView, wgpuTextureViewAddRef, wgpuTextureViewRelease>;
using Sampler = Handle<WGPUSampler, wgpuSamplerAddRef, wgpuSamplerRelease>;
using BindGroup = Handle<WGPUBindGroup, wgpuBindGroupAddRef, wgpuBindGroupRelease>;
using BindGroupLayout =
    Handle<WGPUBindGroupLayout, wgpuBindGroupLayoutAddRef, wgpuBindGroupLayoutRelease>;
using PipelineLayout =
    Handle<WGPUPipelineLayout, wgpuPipelineLayoutAddRef, wgpuPipelineLayoutRelease>;
using ShaderModule = Handle<WGPUShaderModule, wgpuShaderModuleAddRef, wgpuShaderModuleRelease>;
using ComputePipeline =
    Handle<WGPUComputePipeline, wgpuComputePipelineAddRef, wgpuComputePipelineRelease>;
using CommandEncoder =
    Handle<WGPUCommandEncoder, wgpuCommandEncoderAddRef, wgpuCommandEncoderRelease>;
using CommandBuffer = Handle<WGPUCommandBuffer, wgpuCommandBufferAddRef, wgpuCommandBufferRelease>;
using ComputePass =
    Handle<WGPUComputePassEncoder, wgpuComputePassEncoderAddRef, wgpuComputePassEncoderRelease>;

// The string view a descriptor's label (or any text argument) needs.
inline WGPUStringView label(std::string_view text) { return {text.data(), text.size()}; }

}  // namespace quorrin::gpu
