#pragma once
// The two textures the kernel samples besides its output: the material map layers and the sky.
#include <cstdint>

#include "gpu/handle.h"
#include "gpu/map_resample.h"

namespace quorrin::gpu {

// "material maps": max(layers, 1) square rgba8 layers, viewable as sRGB for colour maps.
TextureHandle layer_texture(WGPUDevice device, std::uint32_t layers);

// "environment": the sky picture in rgba16float.
TextureHandle env_texture(WGPUDevice device, std::uint32_t width, std::uint32_t height);

}  // namespace quorrin::gpu
