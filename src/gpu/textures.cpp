#include "gpu/textures.h"

#include <algorithm>

namespace quorrin::gpu {

TextureHandle layer_texture(WGPUDevice device, std::uint32_t layers) {
  const WGPUTextureFormat srgb = WGPUTextureFormat_RGBA8UnormSrgb;
  WGPUTextureDescriptor descriptor{};
  descriptor.label = label("material maps");
  descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {MAP_SIDE, MAP_SIDE, std::max(layers, 1u)};
  descriptor.format = WGPUTextureFormat_RGBA8Unorm;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  descriptor.viewFormatCount = 1;
  descriptor.viewFormats = &srgb;
  return TextureHandle::adopt(wgpuDeviceCreateTexture(device, &descriptor));
}

TextureHandle env_texture(WGPUDevice device, std::uint32_t width, std::uint32_t height) {
  WGPUTextureDescriptor descriptor{};
  descriptor.label = label("environment");
  descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {width, height, 1};
  descriptor.format = WGPUTextureFormat_RGBA16Float;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  return TextureHandle::adopt(wgpuDeviceCreateTexture(device, &descriptor));
}

}  // namespace quorrin::gpu
