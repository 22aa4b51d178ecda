#pragma once
// Small makers of WebGPU objects and descriptors that every kernel's host side uses: layout
// and bind group entries, buffers, views, pipeline layouts, bind groups, the sampler, and the
// submission of an encoder's commands.
#include <span>

#include "gpu/handle.h"

namespace quorrin::gpu {

// A compute stage's buffer binding of that type.
WGPUBindGroupLayoutEntry buffer_entry(std::uint32_t binding, WGPUBufferBindingType type);
// A compute stage's write-only RGBA16Float storage texture binding: what a pass shows.
WGPUBindGroupLayoutEntry output_texture_entry(std::uint32_t binding);
// A compute stage's sampled float texture binding of that dimension.
WGPUBindGroupLayoutEntry texture_entry(std::uint32_t binding, WGPUTextureViewDimension dimension);
Buffer create_buffer(WGPUDevice device, const char* name, std::uint64_t size,
                     WGPUBufferUsage usage);
// A view of the whole texture; by default in the texture's own format and dimension.
TextureView create_view(const Texture& texture,
                        WGPUTextureFormat format = WGPUTextureFormat_Undefined,
                        WGPUTextureViewDimension dimension = WGPUTextureViewDimension_Undefined);
// Bind group entries of a buffer (whole unless `size` is given) and of a texture view.
WGPUBindGroupEntry bind_buffer(std::uint32_t binding, WGPUBuffer buffer,
                               std::uint64_t size = WGPU_WHOLE_SIZE);
inline WGPUBindGroupEntry bind_buffer(std::uint32_t binding, const Buffer& buffer,
                                      std::uint64_t size = WGPU_WHOLE_SIZE) {
  return bind_buffer(binding, buffer.get(), size);
}
WGPUBindGroupEntry bind_view(std::uint32_t binding, const TextureView& view);
// A pipeline layout of one bind group.
PipelineLayout create_pipeline_layout(WGPUDevice device, const char* name,
                                      const BindGroupLayout& group);
// A bind group of these entries, laid out by `layout`.
BindGroup create_bind_group(WGPUDevice device, const char* name, WGPUBindGroupLayout layout,
                            std::span<const WGPUBindGroupEntry> entries);

// "linear": repeats along u (the sky's azimuth), clamps along v and w.
Sampler create_linear_sampler(WGPUDevice device);

// Finishes the encoder's commands and submits them.
void submit(WGPUQueue queue, CommandEncoder encoder);

}  // namespace quorrin::gpu
