#include "gpu/helpers.h"

namespace quorrin::gpu {

WGPUBindGroupLayoutEntry buffer_entry(std::uint32_t binding, WGPUBufferBindingType type) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Compute;
  entry.buffer.type = type;
  return entry;
}

WGPUBindGroupLayoutEntry output_texture_entry(std::uint32_t binding) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Compute;
  entry.storageTexture = {nullptr, WGPUStorageTextureAccess_WriteOnly,
                          WGPUTextureFormat_RGBA16Float, WGPUTextureViewDimension_2D};
  return entry;
}

PipelineLayout create_pipeline_layout(WGPUDevice device, const char* name,
                                      const BindGroupLayout& group) {
  WGPUBindGroupLayout layouts[] = {group.get()};
  WGPUPipelineLayoutDescriptor descriptor{};
  descriptor.label = label(name);
  descriptor.bindGroupLayoutCount = 1;
  descriptor.bindGroupLayouts = layouts;
  return PipelineLayout::adopt(wgpuDeviceCreatePipelineLayout(device, &descriptor));
}

BindGroup create_bind_group(WGPUDevice device, const char* name, WGPUBindGroupLayout layout,
                            std::span<const WGPUBindGroupEntry> entries) {
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = label(name);
  descriptor.layout = layout;
  descriptor.entryCount = entries.size();
  descriptor.entries = entries.data();
  return BindGroup::adopt(wgpuDeviceCreateBindGroup(device, &descriptor));
}

Buffer create_buffer(WGPUDevice device, const char* name, std::uint64_t size,
                     WGPUBufferUsage usage) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = label(name);
  descriptor.usage = usage;
  descriptor.size = size;
  return Buffer::adopt(wgpuDeviceCreateBuffer(device, &descriptor));
}

TextureView create_view(const Texture& texture, WGPUTextureFormat format,
                        WGPUTextureViewDimension dimension) {
  WGPUTextureViewDescriptor descriptor{};
  descriptor.format = format;
  descriptor.dimension = dimension;
  descriptor.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  descriptor.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
  descriptor.aspect = WGPUTextureAspect_All;
  return TextureView::adopt(wgpuTextureCreateView(texture.get(), &descriptor));
}

WGPUBindGroupEntry bind_buffer(std::uint32_t binding, WGPUBuffer buffer, std::uint64_t size) {
  return {nullptr, binding, buffer, 0, size, nullptr, nullptr};
}

WGPUBindGroupEntry bind_view(std::uint32_t binding, const TextureView& view) {
  return {nullptr, binding, nullptr, 0, WGPU_WHOLE_SIZE, nullptr, view.get()};
}

WGPUBindGroupLayoutEntry texture_entry(std::uint32_t binding, WGPUTextureViewDimension dimension) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Compute;
  entry.texture = {nullptr, WGPUTextureSampleType_Float, dimension, false};
  return entry;
}

Sampler create_linear_sampler(WGPUDevice device) {
  WGPUSamplerDescriptor descriptor{};
  descriptor.label = label("linear");
  descriptor.addressModeU = WGPUAddressMode_Repeat;
  descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
  descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
  descriptor.magFilter = WGPUFilterMode_Linear;
  descriptor.minFilter = WGPUFilterMode_Linear;
  descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  descriptor.lodMinClamp = 0;
  descriptor.lodMaxClamp = 32;
  descriptor.compare = WGPUCompareFunction_Undefined;
  descriptor.maxAnisotropy = 1;
  return Sampler::adopt(wgpuDeviceCreateSampler(device, &descriptor));
}

void submit(WGPUQueue queue, CommandEncoder encoder) {
  CommandBuffer commands = CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(queue, 1, &raw);
}

}  // namespace quorrin::gpu
