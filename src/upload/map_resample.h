#pragma once
// Material map textures resampled on the CPU into the square layers that the kernel samples.
#include <cstdint>
#include <span>

#include "protocol/list.h"
#include "protocol/records.h"

namespace quorrin::upload {

inline constexpr std::uint32_t MAP_SIDE = 1024;  // texels on a side of every map layer

// A float texture's texels (little-endian f32 bytes) as RGBA8: each value x becomes
// round(clamp(x, 0, 1) × 255), a NaN 0.
List<std::uint8_t> texture_as_rgba8(std::span<const std::uint8_t> float_texels);

// How the colour channels of a layer are filtered and stored. Alpha is always linear.
struct LayerCoding {
  bool srgb_source = false;  // the source bytes are sRGB-encoded: filter them in linear light
  bool srgb_layer = false;   // store the filtered colour sRGB-encoded
};

// Resamples width × height RGBA8 texels (row 0 first, kept first) bilinearly to
// MAP_SIDE × MAP_SIDE, with the wraps baked into the edge texels.
List<std::uint8_t> resample_rgba8(std::span<const std::uint8_t> texels, std::uint32_t width,
                                  std::uint32_t height, LayerCoding coding, Wrap wrap_u,
                                  Wrap wrap_v);

// The same for a texture that is sRGB-encoded or linear throughout.
inline List<std::uint8_t> resample_rgba8(std::span<const std::uint8_t> texels, std::uint32_t width,
                                         std::uint32_t height, bool srgb, Wrap wrap_u,
                                         Wrap wrap_v) {
  return resample_rgba8(texels, width, height, LayerCoding{srgb, srgb}, wrap_u, wrap_v);
}

// A source coordinate brought into 0 … size − 1.
std::int64_t wrap_index(std::int64_t i, std::int64_t size, Wrap wrap);

}  // namespace quorrin::upload
