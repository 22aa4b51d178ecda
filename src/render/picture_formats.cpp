#include "render/picture_formats.h"

#include <fmt/core.h>
#include <png.h>
#include <tinyexr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "render/tone_map.h"

namespace quorrin::render {
namespace {

using Bytes = Result<std::vector<std::uint8_t>, std::string>;

bool ends_with_folded(std::string_view path, std::string_view extension) {
  if (path.size() < extension.size()) return false;
  path.remove_prefix(path.size() - extension.size());
  return std::equal(extension.begin(), extension.end(), path.begin(), [](char e, char p) {
    return e == std::tolower(static_cast<unsigned char>(p));
  });
}

std::uint8_t alpha_byte(float a) {
  const float covered = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, 1.0f);
  return static_cast<std::uint8_t>(std::lround(covered * 255.0f));
}

// Opaque pixels: the picture over the backdrop, tone-mapped.
std::vector<std::uint8_t> tone_mapped_rgb(std::span<const Rgb> rgb) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(rgb.size() * 3);
  for (const Rgb& p : rgb) {
    auto mapped = tone_map(p.r, p.g, p.b);
    bytes.insert(bytes.end(), mapped.begin(), mapped.end());
  }
  return bytes;
}

// Transparent pixels: the straight colour tone-mapped, alpha linear.
std::vector<std::uint8_t> tone_mapped_rgba(const Rendered& picture) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(picture.rgba.size());
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
    const float* p = &picture.rgba[i];
    const float unmultiply = !picture.premultiplied ? 1.0f : p[3] > 0 ? 1.0f / p[3] : 0.0f;
    auto mapped = tone_map(p[0] * unmultiply, p[1] * unmultiply, p[2] * unmultiply);
    bytes.insert(bytes.end(), mapped.begin(), mapped.end());
    bytes.push_back(alpha_byte(p[3]));
  }
  return bytes;
}

std::vector<float> opaque_rgba(std::span<const Rgb> rgb) {
  std::vector<float> rgba;
  rgba.reserve(rgb.size() * 4);
  for (const Rgb& p : rgb) rgba.insert(rgba.end(), {p.r, p.g, p.b, 1.0f});
  return rgba;
}

std::vector<float> premultiplied_rgba(const Rendered& picture) {
  std::vector<float> rgba = picture.rgba;
  if (!picture.premultiplied) {
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      for (int c = 0; c < 3; ++c) rgba[i + c] *= rgba[i + 3];
    }
  }
  return rgba;
}

}  // namespace

Format format_of(std::string_view path) {
  if (ends_with_folded(path, ".png")) return Format::Png;
  if (ends_with_folded(path, ".exr")) return Format::Exr;
  return Format::Pfm;
}

Bytes encode(const Rendered& picture, Format format, Rgb backdrop) {
  const bool keep_alpha = picture.transparent && format != Format::Pfm;
  std::vector<Rgb> over_backdrop;
  if (!keep_alpha) over_backdrop = composite(picture.rgba, backdrop);
  switch (format) {
    case Format::Pfm: return pfm_bytes(picture.width, picture.height, over_backdrop);
    case Format::Png:
      return keep_alpha
                 ? png_bytes(picture.width, picture.height, 4, tone_mapped_rgba(picture))
                 : png_bytes(picture.width, picture.height, 3, tone_mapped_rgb(over_backdrop));
    case Format::Exr:
      return exr_bytes(picture.width, picture.height,
                       keep_alpha ? premultiplied_rgba(picture) : opaque_rgba(over_backdrop));
  }
  return Failed{std::string("unknown picture format")};
}

Bytes png_bytes(std::uint32_t width, std::uint32_t height, int channels,
                std::span<const std::uint8_t> pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // The first call measures, the second writes.
  png_alloc_size_t size = 0;
  if (png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr)) {
    std::vector<std::uint8_t> bytes(size);
    if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
      bytes.resize(size);
      return bytes;
    }
  }
  std::string error = fmt::format("PNG: {}", image.message);
  png_image_free(&image);
  return Failed{std::move(error)};
}

Bytes exr_bytes(std::uint32_t width, std::uint32_t height, std::span<const float> rgba) {
  // EXR readers expect the channels in name order: A, B, G, R, each a plane of its own.
  const std::size_t pixels = std::size_t{width} * height;
  std::vector<float> planes(pixels * 4);
  constexpr int SOURCE[4] = {3, 2, 1, 0};
  for (std::size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 4; ++c) planes[c * pixels + i] = rgba[i * 4 + SOURCE[c]];
  }
  unsigned char* plane_pointers[4];
  for (int c = 0; c < 4; ++c)
    plane_pointers[c] = reinterpret_cast<unsigned char*>(&planes[c * pixels]);

  EXRImage image;
  InitEXRImage(&image);
  image.images = plane_pointers;
  image.num_channels = 4;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);

  EXRChannelInfo channels[4] = {};
  int given[4], stored[4];
  for (int c = 0; c < 4; ++c) {
    channels[c].name[0] = "ABGR"[c];
    given[c] = TINYEXR_PIXELTYPE_FLOAT;
    stored[c] = TINYEXR_PIXELTYPE_HALF;
  }
  EXRHeader header;
  InitEXRHeader(&header);
  header.num_channels = 4;
  header.channels = channels;
  header.pixel_types = given;
  header.requested_pixel_types = stored;
  header.compression_type = TINYEXR_COMPRESSIONTYPE_ZIP;

  unsigned char* memory = nullptr;
  const char* error = nullptr;
  const std::size_t size = SaveEXRImageToMemory(&image, &header, &memory, &error);
  if (size == 0) {
    std::string text = fmt::format("EXR: {}", error ? error : "not written");
    if (error) FreeEXRErrorMessage(error);
    return Failed{std::move(text)};
  }
  std::vector<std::uint8_t> bytes(memory, memory + size);
  std::free(memory);
  return bytes;
}

}  // namespace quorrin::render
