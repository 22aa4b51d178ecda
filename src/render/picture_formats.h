#pragma once
// The picture file formats "--out" chooses by the path's extension, and their encoding.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "render/picture_file.h"

namespace quorrin::render {

enum class Format {
  Pfm,  // linear f32 RGB over the backdrop, the default
  Png,  // ".png": tone-mapped 8-bit sRGB
  Exr,  // ".exr": linear half-float RGBA, colour premultiplied by alpha
};

// By the extension, whatever its letter case; anything but .png and .exr is a PFM.
Format format_of(std::string_view path);

// The rendered picture as it comes back from the GPU.
struct Rendered {
  std::uint32_t width = 0, height = 0;
  std::vector<float> rgba;    // four floats per pixel, top row first
  bool premultiplied = true;  // the running mean is; the shadow-catcher composite is straight
  bool transparent = false;   // the scene's backdrop is transparent: PNG and EXR keep alpha
};

// The file's bytes. Where the backdrop is not transparent every format shows the picture over
// `backdrop`, opaque; where it is, PNG and EXR keep the alpha and PFM still composites.
Result<std::vector<std::uint8_t>, std::string> encode(const Rendered& picture, Format format,
                                                      Rgb backdrop);

// The encoders themselves, from pixels top row first: PNG from 8-bit RGB or straight RGBA
// (`channels` 3 or 4), EXR from f32 RGBA stored as half floats.
Result<std::vector<std::uint8_t>, std::string> png_bytes(std::uint32_t width, std::uint32_t height,
                                                         int channels,
                                                         std::span<const std::uint8_t> pixels);
Result<std::vector<std::uint8_t>, std::string> exr_bytes(std::uint32_t width, std::uint32_t height,
                                                         std::span<const float> rgba);

}  // namespace quorrin::render
