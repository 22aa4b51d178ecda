#pragma once
// The sky picture's texels as linear values, and as the half floats of the sky texture.
#include <array>
#include <cstdint>
#include <cstring>

#include "protocol/list.h"
#include "protocol/records.h"
#include "upload/srgb.h"

namespace quorrin::upload {

// One value as an IEEE half: clamped to 0 … 65000 (a NaN stays NaN), rounded to nearest even.
std::uint16_t texture_as_rgba16f(float value);

// Calls visit(x, y, rgba) for every texel, row 0 first, with the channels as linear values:
// the floats of format 2, bytes / 255 otherwise, the colour of format 0 decoded from sRGB.
template <class Visit>
void for_each_linear_texel(const Texture& texture, Visit&& visit) {
  const std::array<float, 256>& srgb = srgb_decode_table();
  std::array<float, 256> unit{};
  for (int b = 0; b < 256; ++b) unit[b] = static_cast<float>(b) / 255.0f;
  const std::array<float, 256>& colour = texture.format == TextureFormat::Srgb8 ? srgb : unit;
  const std::uint8_t* p = texture.texels.data();
  for (std::uint32_t y = 0; y < texture.height; ++y) {
    for (std::uint32_t x = 0; x < texture.width; ++x) {
      std::array<float, 4> rgba;
      if (texture.format == TextureFormat::Float32) {
        std::memcpy(rgba.data(), p, 16);
        p += 16;
      } else {
        rgba = {colour[p[0]], colour[p[1]], colour[p[2]], unit[p[3]]};
        p += 4;
      }
      visit(x, y, rgba);
    }
  }
}

// The texels of the sky texture: four halves a texel, row 0 first.
List<std::uint16_t> sky_halves(const Texture& texture);

}  // namespace quorrin::upload
