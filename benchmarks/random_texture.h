#pragma once
// Textures of random texels for the upload benchmarks: floats from 0 to 8, or random bytes.
#include <cstring>
#include <random>

#include "protocol/records.h"

namespace quorrin::bench {

inline Texture random_texture(std::uint32_t w, std::uint32_t h, TextureFormat format,
                              std::uint32_t seed) {
  std::mt19937 rng(seed);
  Texture t;
  t.width = w;
  t.height = h;
  t.format = format;
  t.texels.resize(std::size_t{w} * h * texel_bytes(format));
  if (format == TextureFormat::Float32) {
    std::uniform_real_distribution<float> value(0, 8);
    for (std::size_t i = 0; i < t.texels.size(); i += 4) {
      const float v = value(rng);
      std::memcpy(&t.texels[i], &v, 4);
    }
  } else {
    for (auto& b : t.texels) b = static_cast<std::uint8_t>(rng());
  }
  return t;
}

}  // namespace quorrin::bench
