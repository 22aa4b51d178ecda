#include "upload/map_resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "upload/srgb.h"

namespace quorrin::upload {

List<std::uint8_t> texture_as_rgba8(std::span<const std::uint8_t> float_texels) {
  List<std::uint8_t> bytes(float_texels.size() / 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    float x;
    std::memcpy(&x, float_texels.data() + 4 * i, 4);
    bytes[i] = unit_byte(x);
  }
  return bytes;
}

std::int64_t wrap_index(std::int64_t i, std::int64_t size, Wrap wrap) {
  switch (wrap) {
    case Wrap::Clamp: return std::clamp<std::int64_t>(i, 0, size - 1);
    case Wrap::Mirror: {
      std::int64_t m = ((i % (2 * size)) + 2 * size) % (2 * size);
      return m < size ? m : 2 * size - m - 1;
    }
    case Wrap::Repeat: break;
  }
  return ((i % size) + size) % size;
}

namespace {

// One output coordinate's two source neighbours and the weight of the second.
struct Tap {
  std::int64_t near = 0, far = 0;
  float weight = 0;
};

// The taps of every output coordinate along an axis of the given source size.
std::vector<Tap> axis_taps(std::uint32_t size, Wrap wrap) {
  std::vector<Tap> taps(MAP_SIDE);
  for (std::uint32_t x = 0; x < MAP_SIDE; ++x) {
    float s =
        (static_cast<float>(x) + 0.5f) * static_cast<float>(size) / static_cast<float>(MAP_SIDE) -
        0.5f;
    float i = std::floor(s);
    auto n = static_cast<std::int64_t>(i);
    taps[x] = {wrap_index(n, size, wrap), wrap_index(n + 1, size, wrap), s - i};
  }
  return taps;
}

// The four channels of a source texel as filter inputs.
struct Decoder {
  std::array<float, 256> colour{};
  std::array<float, 256> alpha{};

  explicit Decoder(bool srgb) {
    for (int b = 0; b < 256; ++b) alpha[b] = static_cast<float>(b) / 255.0f;
    colour = srgb ? srgb_decode_table() : alpha;
  }
  float operator()(const std::uint8_t* texel, int channel) const {
    return (channel == 3 ? alpha : colour)[texel[channel]];
  }
};

}  // namespace

List<std::uint8_t> resample_rgba8(std::span<const std::uint8_t> texels, std::uint32_t width,
                                  std::uint32_t height, LayerCoding coding, Wrap wrap_u,
                                  Wrap wrap_v) {
  const std::vector<Tap> columns = axis_taps(width, wrap_u);
  const std::vector<Tap> rows = axis_taps(height, wrap_v);
  const Decoder decode(coding.srgb_source);
  const SrgbEncoder& encoder = SrgbEncoder::get();
  List<std::uint8_t> layer(std::size_t{MAP_SIDE} * MAP_SIDE * 4);
  std::uint8_t* out = layer.data();
  for (const Tap& row : rows) {
    const std::uint8_t* row0 = texels.data() + 4 * row.near * width;
    const std::uint8_t* row1 = texels.data() + 4 * row.far * width;
    const float g = row.weight;
    for (const Tap& column : columns) {
      const std::uint8_t* p00 = row0 + 4 * column.near;
      const std::uint8_t* p10 = row0 + 4 * column.far;
      const std::uint8_t* p01 = row1 + 4 * column.near;
      const std::uint8_t* p11 = row1 + 4 * column.far;
      const float f = column.weight;
      for (int c = 0; c < 4; ++c) {
        float v = (1 - g) * ((1 - f) * decode(p00, c) + f * decode(p10, c)) +
                  g * ((1 - f) * decode(p01, c) + f * decode(p11, c));
        out[c] = c < 3 && coding.srgb_layer ? encoder.encode(v) : unit_byte(v);
      }
      out += 4;
    }
  }
  return layer;
}

}  // namespace quorrin::upload
