#pragma once
// The pictures a renderer draws into, of the view's size, and their way back to the host: the
// accumulation, the output texture each pass writes, the guides when the denoiser is on, and
// the buffer that pictures are read back through.
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/device.h"
#include "gpu/handle.h"

namespace quorrin::gpu {

// A picture read back: rows top first, four half floats (RGBA) a pixel, no padding.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

class Target {
 public:
  // With `catchers` the accumulation holds the catcher sums after the running mean; with
  // `guides` there is a guide buffer (GUIDE_BYTES a pixel).
  static Target create(const Device& device, std::uint32_t width, std::uint32_t height,
                       bool catchers, bool guides);

  Target(Target&&) noexcept = default;
  Target& operator=(Target&&) noexcept = default;

  // The running mean, then the catcher sums when there are catchers.
  const Buffer& accumulation() const { return accumulation_; }
  // What each pass writes and what frames are read back from.
  const Texture& output() const { return output_; }
  // With the denoiser: the shown picture and the first surfaces' guides; else empty.
  const Buffer& guides() const { return guides_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // Bytes a row of the readback buffer: width x 8 rounded up to 256.
  std::uint32_t row_bytes() const { return row_bytes_; }

  // Copies a picture of the target's size through the readback buffer, without the padding
  // that copies need at the end of every row. Nothing when the copy cannot be read.
  std::optional<Picture> read_picture(const Device& device, WGPUTexture picture) const;

 private:
  Target() = default;

  Buffer accumulation_;
  Texture output_;
  Buffer readback_;
  Buffer guides_;
  std::uint32_t width_ = 0, height_ = 0;
  std::uint32_t row_bytes_ = 0;
};

// Copies a whole buffer into a new mappable one and reads it as floats; nothing when the copy
// cannot be read.
std::optional<std::vector<float>> read_floats(const Device& device, WGPUBuffer source,
                                              const char* name);

}  // namespace quorrin::gpu
