#include "render/picture_file.h"

#include <fmt/core.h>

#include <cstring>

namespace quorrin::render {

std::vector<Rgb> composite(std::span<const float> rgba, Rgb backdrop) {
  std::vector<Rgb> rgb(rgba.size() / 4);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    const float* p = &rgba[i * 4];
    float behind = 1.0f - p[3];
    rgb[i] = {p[0] + behind * backdrop.r, p[1] + behind * backdrop.g, p[2] + behind * backdrop.b};
  }
  return rgb;
}

std::vector<std::uint8_t> pfm_bytes(std::uint32_t width, std::uint32_t height,
                                    std::span<const Rgb> top_first) {
  std::string header = fmt::format("PF\n{} {}\n-1.0\n", width, height);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  const std::size_t row_bytes = std::size_t{width} * sizeof(Rgb);
  bytes.resize(header.size() + row_bytes * height);
  static_assert(sizeof(Rgb) == 12);
  std::uint8_t* out = bytes.data() + header.size();
  for (std::uint32_t row = height; row-- > 0;) {
    std::memcpy(out, top_first.data() + std::size_t{row} * width, row_bytes);
    out += row_bytes;
  }
  return bytes;
}

}  // namespace quorrin::render
