#include <algorithm>

#include "base/check.h"
#include "bvh/records.h"
#include "gpu/renderer.h"

namespace quorrin::gpu {

using upload::EnvCell;
using upload::GpuInstance;
using upload::GpuVertex;

Buffer Renderer::storage(std::string_view name, std::span<const std::uint8_t> contents,
                         std::span<const std::uint8_t> more) const {
  QUORRIN_CHECK(more.empty() || contents.size() % 4 == 0);
  // At least one element of every record the bindings carry, and whole words for the copy.
  constexpr std::uint64_t smallest =
      std::max({sizeof(GpuInstance), sizeof(GpuVertex), sizeof(EnvCell), sizeof(bvh::Node),
                sizeof(bvh::Tri)});
  const std::uint64_t size = std::max((contents.size() + more.size() + 3) / 4 * 4, smallest);
  WGPUBufferDescriptor descriptor{};
  descriptor.label = label(name);
  descriptor.usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst;
  descriptor.size = size;
  Buffer buffer = Buffer::adopt(wgpuDeviceCreateBuffer(device_.get(), &descriptor));
  // New buffers start zeroed, so only the contents are written: the whole words straight
  // from the caller's memory (they may be hundreds of megabytes), then any last partial word.
  std::uint64_t offset = 0;
  for (std::span<const std::uint8_t> part : {contents, more}) {
    const std::size_t whole = part.size() / 4 * 4;
    if (whole > 0) wgpuQueueWriteBuffer(device_.queue(), buffer.get(), offset, part.data(), whole);
    if (whole < part.size()) {
      std::uint8_t tail[4] = {};
      std::copy(part.begin() + static_cast<std::ptrdiff_t>(whole), part.end(), tail);
      wgpuQueueWriteBuffer(device_.queue(), buffer.get(), offset + whole, tail, sizeof tail);
    }
    offset += part.size();
  }
  return buffer;
}

}  // namespace quorrin::gpu
