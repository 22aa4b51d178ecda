#include "support/harness.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "gpu/helpers.h"
#include "gpu/kernel.h"
#include "gpu/textures.h"
#include "shaders/shaders.h"

namespace quorrin::harness {

// One bound resource: what the layout says of it and what the bind group holds.
struct Kernel::Binding {
  WGPUBindGroupLayoutEntry layout{};
  WGPUBindGroupEntry entry{};
  gpu::Buffer buffer;
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::Sampler sampler;
};

namespace {

struct Opened {
  std::optional<gpu::Device> device;
  std::string error;
};

gpu::Buffer make_buffer(const gpu::Device& device, std::uint64_t size, WGPUBufferUsage usage) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = gpu::label("test");
  descriptor.usage = usage;
  descriptor.size = size;
  return gpu::Buffer::adopt(wgpuDeviceCreateBuffer(device.get(), &descriptor));
}

// Counts the lines before the test's own text, so compiler positions can be related to it.
std::size_t lines_in(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::uint32_t texel_bytes(WGPUTextureFormat format) {
  return format == WGPUTextureFormat_RGBA16Float ? 8 : 4;
}

}  // namespace

// Copies `size` bytes of `source` into a mappable buffer and reads them on the host.
std::vector<std::byte> read_back(const gpu::Device& device, WGPUBuffer source, std::uint64_t size) {
  gpu::Buffer staging =
      make_buffer(device, size, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  auto encoder = gpu::CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device.get(), nullptr));
  wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), source, 0, staging.get(), 0, size);
  auto commands = gpu::CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  WGPUCommandBuffer submitted = commands.get();
  wgpuQueueSubmit(device.queue(), 1, &submitted);

  bool mapped = false;
  auto done = [](WGPUMapAsyncStatus status, WGPUStringView, void* into, void*) {
    *static_cast<bool*>(into) = status == WGPUMapAsyncStatus_Success;
  };
  device.block_on(
      wgpuBufferMapAsync(staging.get(), WGPUMapMode_Read, 0, size,
                         {nullptr, WGPUCallbackMode_WaitAnyOnly, done, &mapped, nullptr}));
  if (!mapped) return {};
  std::vector<std::byte> bytes(size);
  std::memcpy(bytes.data(), wgpuBufferGetConstMappedRange(staging.get(), 0, size), size);
  wgpuBufferUnmap(staging.get());
  return bytes;
}

const gpu::Device* device() {
  static Opened opened = [] {
    Opened o;
    auto device = gpu::Device::open();
    if (device)
      o.device.emplace(std::move(*device));
    else
      o.error = device.error();
    return o;
  }();
  if (!opened.device) ADD_FAILURE() << "no GPU device: " << opened.error;
  return opened.device ? &*opened.device : nullptr;
}

Kernel::Kernel(std::string_view test_wgsl, std::string_view backend) : device_(device()) {
  if (device_ == nullptr) return;
  std::string source;
  source.append(shaders::layout).append("\n").append(backend).append("\n");
  source.append(shaders::integrator).append("\n");
  source.append(gpu::guides_declaration(true));
  const std::size_t before = lines_in(source);
  source.append(test_wgsl);

  gpu::ShaderModule module;
  auto error = device_->validate([&] { module = device_->shader_module("test", source); });
  if (error) {
    ADD_FAILURE() << "the test kernel does not compile (the test's WGSL starts at line "
                  << before + 1 << "):\n"
                  << *error;
    return;
  }
  module_ = std::move(module);
}

Kernel::~Kernel() = default;

Kernel& Kernel::constant(const std::string& name, double value) {
  constants_[name] = value;
  return *this;
}

Kernel& Kernel::entry(std::string name) {
  entry_ = std::move(name);
  return *this;
}

Kernel::Binding& Kernel::bind(std::uint32_t binding) {
  auto& slot = bindings_[binding];
  slot = std::make_unique<Binding>();
  slot->layout.binding = binding;
  slot->layout.visibility = WGPUShaderStage_Compute;
  slot->entry.binding = binding;
  return *slot;
}

Kernel& Kernel::storage_bytes(std::uint32_t binding, std::span<const std::byte> bytes,
                              Access access) {
  if (device_ == nullptr) return *this;
  // An empty buffer cannot be bound; the renderer binds 80 zero bytes in its place.
  std::vector<std::byte> contents(bytes.begin(), bytes.end());
  if (contents.empty()) contents.resize(80);
  contents.resize((contents.size() + 3) / 4 * 4);
  Binding& b = bind(binding);
  b.layout.buffer.type = access == Access::Read ? WGPUBufferBindingType_ReadOnlyStorage
                                                : WGPUBufferBindingType_Storage;
  b.buffer =
      make_buffer(*device_, contents.size(),
                  WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
  wgpuQueueWriteBuffer(device_->queue(), b.buffer.get(), 0, contents.data(), contents.size());
  b.entry.buffer = b.buffer.get();
  b.entry.size = contents.size();
  return *this;
}

Kernel& Kernel::uniform_bytes(std::uint32_t binding, std::span<const std::byte> bytes) {
  if (device_ == nullptr) return *this;
  std::vector<std::byte> contents(bytes.begin(), bytes.end());
  contents.resize(std::max<std::size_t>(16, (contents.size() + 15) / 16 * 16));
  Binding& b = bind(binding);
  b.layout.buffer.type = WGPUBufferBindingType_Uniform;
  b.buffer =
      make_buffer(*device_, contents.size(), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  wgpuQueueWriteBuffer(device_->queue(), b.buffer.get(), 0, contents.data(), contents.size());
  b.entry.buffer = b.buffer.get();
  b.entry.size = contents.size();
  return *this;
}

Kernel& Kernel::texture(std::uint32_t binding, const Image& image) {
  if (device_ == nullptr) return *this;
  const std::uint32_t layers = std::max(image.layers, 1u);
  const std::uint32_t row = image.width * texel_bytes(image.format);
  if (image.texels.size() != std::size_t{row} * image.height * layers) {
    ADD_FAILURE() << "texture at binding " << binding << ": " << image.texels.size()
                  << " bytes do not fill " << image.width << " x " << image.height << " x "
                  << layers << " texels";
    return *this;
  }
  const WGPUTextureFormat srgb = WGPUTextureFormat_RGBA8UnormSrgb;
  WGPUTextureDescriptor descriptor{};
  descriptor.label = gpu::label("test");
  descriptor.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {image.width, image.height, layers};
  descriptor.format = image.format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  descriptor.viewFormatCount = image.srgb ? 1 : 0;
  descriptor.viewFormats = &srgb;
  Binding& b = bind(binding);
  b.texture = gpu::Texture::adopt(wgpuDeviceCreateTexture(device_->get(), &descriptor));

  WGPUTexelCopyTextureInfo destination{};
  destination.texture = b.texture.get();
  destination.aspect = WGPUTextureAspect_All;
  const WGPUTexelCopyBufferLayout layout{0, row, image.height};
  wgpuQueueWriteTexture(device_->queue(), &destination, image.texels.data(), image.texels.size(),
                        &layout, &descriptor.size);

  const auto dimension =
      image.layers == 0 ? WGPUTextureViewDimension_2D : WGPUTextureViewDimension_2DArray;
  WGPUTextureViewDescriptor view{};
  view.format = image.srgb ? srgb : image.format;
  view.dimension = dimension;
  view.mipLevelCount = 1;
  view.arrayLayerCount = layers;
  view.aspect = WGPUTextureAspect_All;
  b.view = gpu::TextureView::adopt(wgpuTextureCreateView(b.texture.get(), &view));
  b.layout.texture.sampleType = WGPUTextureSampleType_Float;
  b.layout.texture.viewDimension = dimension;
  b.entry.textureView = b.view.get();
  return *this;
}

Kernel& Kernel::sampler(std::uint32_t binding) {
  if (device_ == nullptr) return *this;
  Binding& b = bind(binding);
  b.sampler = gpu::create_linear_sampler(device_->get());
  b.layout.sampler.type = WGPUSamplerBindingType_Filtering;
  b.entry.sampler = b.sampler.get();
  return *this;
}

Kernel& Kernel::storage_texture(std::uint32_t binding, std::uint32_t width, std::uint32_t height) {
  if (device_ == nullptr) return *this;
  Binding& b = bind(binding);
  b.texture = gpu::output_texture(device_->get(), width, height);
  b.view = gpu::TextureView::adopt(wgpuTextureCreateView(b.texture.get(), nullptr));
  b.layout.storageTexture.access = WGPUStorageTextureAccess_WriteOnly;
  b.layout.storageTexture.format = WGPUTextureFormat_RGBA16Float;
  b.layout.storageTexture.viewDimension = WGPUTextureViewDimension_2D;
  b.entry.textureView = b.view.get();
  return *this;
}

std::vector<std::byte> Kernel::dispatch(std::size_t out_bytes, Workgroups groups) {
  if (!ok()) return {};
  storage_bytes(OUT, std::vector<std::byte>(out_bytes), Access::ReadWrite);
  std::vector<WGPUBindGroupLayoutEntry> layout_entries;
  std::vector<WGPUBindGroupEntry> group_entries;
  for (const auto& [binding, b] : bindings_) {
    layout_entries.push_back(b->layout);
    group_entries.push_back(b->entry);
  }
  std::vector<WGPUConstantEntry> constants;
  for (const auto& [name, value] : constants_)
    constants.push_back({nullptr, gpu::label(name), value});

  auto error = device_->validate([&] {
    WGPUBindGroupLayoutDescriptor layout_descriptor{nullptr, gpu::label("test"),
                                                    layout_entries.size(), layout_entries.data()};
    auto layout = gpu::BindGroupLayout::adopt(
        wgpuDeviceCreateBindGroupLayout(device_->get(), &layout_descriptor));
    auto pipeline_layout = gpu::create_pipeline_layout(device_->get(), "test", layout);
    WGPUComputePipelineDescriptor pipeline_descriptor{};
    pipeline_descriptor.label = gpu::label("test");
    pipeline_descriptor.layout = pipeline_layout.get();
    pipeline_descriptor.compute.module = module_.get();
    pipeline_descriptor.compute.entryPoint = gpu::label(entry_);
    pipeline_descriptor.compute.constantCount = constants.size();
    pipeline_descriptor.compute.constants = constants.data();
    auto pipeline = gpu::ComputePipeline::adopt(
        wgpuDeviceCreateComputePipeline(device_->get(), &pipeline_descriptor));
    auto group = gpu::create_bind_group(device_->get(), "test", layout.get(), group_entries);

    auto encoder =
        gpu::CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device_->get(), nullptr));
    auto pass = gpu::ComputePass::adopt(wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
    wgpuComputePassEncoderSetPipeline(pass.get(), pipeline.get());
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group.get(), 0, nullptr);
    wgpuComputePassEncoderDispatchWorkgroups(pass.get(), groups.x, groups.y, groups.z);
    wgpuComputePassEncoderEnd(pass.get());
    auto commands = gpu::CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), nullptr));
    WGPUCommandBuffer submitted = commands.get();
    wgpuQueueSubmit(device_->queue(), 1, &submitted);
  });
  if (error) {
    ADD_FAILURE() << "the test kernel cannot run: " << *error;
    return {};
  }
  auto bytes = read_bytes(OUT);
  if (auto failure = device_->failure()) ADD_FAILURE() << "the device failed: " << *failure;
  return bytes;
}

std::vector<std::byte> Kernel::read_bytes(std::uint32_t binding) {
  auto found = bindings_.find(binding);
  if (device_ == nullptr || found == bindings_.end() || !found->second->buffer ||
      found->second->layout.buffer.type != WGPUBufferBindingType_Storage) {
    ADD_FAILURE() << "binding " << binding << " is no read-write storage buffer";
    return {};
  }
  auto bytes = read_back(*device_, found->second->buffer.get(), found->second->entry.size);
  if (bytes.empty()) ADD_FAILURE() << "binding " << binding << " could not be read back";
  return bytes;
}

}  // namespace quorrin::harness
