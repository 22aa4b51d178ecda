#include "gpu/target.h"

#include <cstring>

#include "gpu/helpers.h"
#include "gpu/readback.h"
#include "gpu/textures.h"
#include "upload/bands.h"
#include "upload/records.h"

namespace quorrin::gpu {

Target Target::create(const Device& device, std::uint32_t width, std::uint32_t height,
                      bool catchers, bool guides) {
  Target t;
  const WGPUDevice raw = device.get();
  const std::uint64_t pixels = std::uint64_t{width} * height;
  t.accumulation_ = create_buffer(raw, "accumulation", pixels * (catchers ? 64 : 16),
                                  WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  t.output_ = output_texture(raw, width, height);
  if (guides) {
    t.guides_ = create_buffer(raw, "guides", pixels * upload::GUIDE_BYTES,
                              WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  }
  t.row_bytes_ = upload::row_bytes(width);
  t.readback_ = create_buffer(raw, "readback", std::uint64_t{t.row_bytes_} * height,
                              WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  t.width_ = width;
  t.height_ = height;
  return t;
}

std::optional<Picture> Target::read_picture(const Device& device, WGPUTexture picture) const {
  CommandEncoder encoder =
      CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device.get(), nullptr));
  WGPUTexelCopyTextureInfo source{picture, 0, {0, 0, 0}, WGPUTextureAspect_All};
  WGPUTexelCopyBufferInfo destination{{0, row_bytes_, height_}, readback_.get()};
  WGPUExtent3D size{width_, height_, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &size);
  submit(device.queue(), std::move(encoder));
  ReadbackRequest request = ReadbackRequest::start(device.instance(), readback_.get());
  device.wait();
  if (!request.wait()) return std::nullopt;

  const std::size_t mapped_size = std::size_t{row_bytes_} * height_;
  const auto* mapped = static_cast<const std::uint8_t*>(
      wgpuBufferGetConstMappedRange(readback_.get(), 0, mapped_size));
  if (!mapped) return std::nullopt;
  Picture out{width_, height_, std::vector<std::uint8_t>(std::size_t{width_} * height_ * 8)};
  const std::size_t row = std::size_t{width_} * 8;
  for (std::uint32_t r = 0; r < height_; ++r) {
    std::memcpy(out.pixels.data() + r * row, mapped + std::size_t{r} * row_bytes_, row);
  }
  wgpuBufferUnmap(readback_.get());
  return out;
}

std::optional<std::vector<float>> read_floats(const Device& device, WGPUBuffer source,
                                              const char* name) {
  const std::uint64_t size = wgpuBufferGetSize(source);
  Buffer copy =
      create_buffer(device.get(), name, size, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  CommandEncoder encoder =
      CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device.get(), nullptr));
  wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), source, 0, copy.get(), 0, size);
  submit(device.queue(), std::move(encoder));
  ReadbackRequest request = ReadbackRequest::start(device.instance(), copy.get());
  device.wait();
  if (!request.wait()) return std::nullopt;

  const void* mapped = wgpuBufferGetConstMappedRange(copy.get(), 0, size);
  if (!mapped) return std::nullopt;
  std::vector<float> values(size / 4);
  std::memcpy(values.data(), mapped, values.size() * 4);
  wgpuBufferUnmap(copy.get());
  return values;
}

}  // namespace quorrin::gpu
