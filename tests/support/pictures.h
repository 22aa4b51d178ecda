#pragma once
// Pictures read back with the same libraries that wrote them.
#include <png.h>
#include <tinyexr.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace quorrin::test {

struct Decoded8 {
  std::uint32_t width = 0, height = 0;
  int channels = 0;  // 3: RGB, 4: RGBA
  std::vector<std::uint8_t> pixels;
  std::string error;
};

inline Decoded8 read_png(std::span<const std::uint8_t> bytes) {
  Decoded8 d;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    d.error = image.message;
    return d;
  }
  d.channels = (image.format & PNG_FORMAT_FLAG_ALPHA) ? 4 : 3;
  image.format = d.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  d.width = image.width;
  d.height = image.height;
  d.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr)) d.error = image.message;
  return d;
}

struct DecodedFloat {
  int width = 0, height = 0;
  std::vector<float> rgba;  // top row first
  std::string error;
};

inline DecodedFloat read_exr(std::span<const std::uint8_t> bytes) {
  float* rgba = nullptr;
  DecodedFloat d;
  const char* error = nullptr;
  if (LoadEXRFromMemory(&rgba, &d.width, &d.height, bytes.data(), bytes.size(), &error) !=
      TINYEXR_SUCCESS) {
    d.error = error ? error : "unreadable";
    if (error) FreeEXRErrorMessage(error);
    return d;
  }
  d.rgba.assign(rgba, rgba + std::size_t(d.width) * std::size_t(d.height) * 4);
  std::free(rgba);
  return d;
}

// The channel types stored in an EXR file, in its order (A, B, G, R).
inline std::vector<int> exr_pixel_types(std::span<const std::uint8_t> bytes) {
  EXRVersion version;
  EXRHeader header;
  InitEXRHeader(&header);
  const char* error = nullptr;
  std::vector<int> types;
  if (ParseEXRVersionFromMemory(&version, bytes.data(), bytes.size()) == TINYEXR_SUCCESS &&
      ParseEXRHeaderFromMemory(&header, &version, bytes.data(), bytes.size(), &error) ==
          TINYEXR_SUCCESS) {
    for (int c = 0; c < header.num_channels; ++c) types.push_back(header.pixel_types[c]);
  }
  if (error) FreeEXRErrorMessage(error);
  FreeEXRHeader(&header);
  return types;
}

}  // namespace quorrin::test
