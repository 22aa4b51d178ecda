#include "gpu/textures.h"

#include <algorithm>

namespace quorrin::gpu {

namespace {

// One mip level, one sample, 2D: what every texture of the renderer is.
Texture texture_2d(WGPUDevice device, const char* name, WGPUTextureUsage usage,
                   WGPUTextureFormat format, WGPUExtent3D size,
                   const WGPUTextureFormat* view_format = nullptr) {
  WGPUTextureDescriptor descriptor{};
  descriptor.label = label(name);
  descriptor.usage = usage;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = size;
  descriptor.format = format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  descriptor.viewFormatCount = view_format ? 1 : 0;
  descriptor.viewFormats = view_format;
  return Texture::adopt(wgpuDeviceCreateTexture(device, &descriptor));
}

constexpr WGPUTextureUsage SAMPLED = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;

}  // namespace

Texture layer_texture(WGPUDevice device, std::uint32_t layers) {
  const WGPUTextureFormat srgb = WGPUTextureFormat_RGBA8UnormSrgb;
  return texture_2d(device, "material maps", SAMPLED, WGPUTextureFormat_RGBA8Unorm,
                    {upload::MAP_SIDE, upload::MAP_SIDE, std::max(layers, 1u)}, &srgb);
}

Texture env_texture(WGPUDevice device, std::uint32_t width, std::uint32_t height) {
  return texture_2d(device, "environment", SAMPLED, WGPUTextureFormat_RGBA16Float,
                    {width, height, 1});
}

Texture output_texture(WGPUDevice device, std::uint32_t width, std::uint32_t height,
                       const char* name) {
  return texture_2d(device, name, WGPUTextureUsage_StorageBinding | WGPUTextureUsage_CopySrc,
                    WGPUTextureFormat_RGBA16Float, {width, height, 1});
}

}  // namespace quorrin::gpu
