#pragma once
// The textures the kernel reads and writes: the material map layers, the sky and the output.
#include <cstdint>

#include "gpu/handle.h"
#include "upload/map_resample.h"

namespace quorrin::gpu {

// "material maps": max(layers, 1) square rgba8 layers, viewable as sRGB for colour maps.
Texture layer_texture(WGPUDevice device, std::uint32_t layers);

// "environment": the sky picture in rgba16float.
Texture env_texture(WGPUDevice device, std::uint32_t width, std::uint32_t height);

// "output": what each pass writes (rgba16float) and what frames are copied from; the denoiser
// writes one of its own under another name.
Texture output_texture(WGPUDevice device, std::uint32_t width, std::uint32_t height,
                       const char* name = "output");

}  // namespace quorrin::gpu
