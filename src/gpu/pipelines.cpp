#include "gpu/pipelines.h"

#include <array>

#include "gpu/renderer.h"

namespace quorrin::gpu {

WGPUBindGroupLayoutEntry buffer_entry(std::uint32_t binding, WGPUBufferBindingType type) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Compute;
  entry.buffer.type = type;
  return entry;
}

WGPUBindGroupLayoutEntry output_texture_entry(std::uint32_t binding) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Compute;
  entry.storageTexture = {nullptr, WGPUStorageTextureAccess_WriteOnly,
                          WGPUTextureFormat_RGBA16Float, WGPUTextureViewDimension_2D};
  return entry;
}

PipelineLayout create_pipeline_layout(WGPUDevice device, const char* name,
                                      const BindGroupLayout& group) {
  WGPUBindGroupLayout layouts[] = {group.get()};
  WGPUPipelineLayoutDescriptor descriptor{};
  descriptor.label = label(name);
  descriptor.bindGroupLayoutCount = 1;
  descriptor.bindGroupLayouts = layouts;
  return PipelineLayout::adopt(wgpuDeviceCreatePipelineLayout(device, &descriptor));
}

BindGroup create_bind_group(WGPUDevice device, const char* name, WGPUBindGroupLayout layout,
                            std::span<const WGPUBindGroupEntry> entries) {
  WGPUBindGroupDescriptor descriptor{};
  descriptor.label = label(name);
  descriptor.layout = layout;
  descriptor.entryCount = entries.size();
  descriptor.entries = entries.data();
  return BindGroup::adopt(wgpuDeviceCreateBindGroup(device, &descriptor));
}

Buffer create_buffer(WGPUDevice device, const char* name, std::uint64_t size,
                     WGPUBufferUsage usage) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = label(name);
  descriptor.usage = usage;
  descriptor.size = size;
  return Buffer::adopt(wgpuDeviceCreateBuffer(device, &descriptor));
}

TextureView create_view(const Texture& texture, WGPUTextureFormat format,
                        WGPUTextureViewDimension dimension) {
  WGPUTextureViewDescriptor descriptor{};
  descriptor.format = format;
  descriptor.dimension = dimension;
  descriptor.mipLevelCount = WGPU_MIP_LEVEL_COUNT_UNDEFINED;
  descriptor.arrayLayerCount = WGPU_ARRAY_LAYER_COUNT_UNDEFINED;
  descriptor.aspect = WGPUTextureAspect_All;
  return TextureView::adopt(wgpuTextureCreateView(texture.get(), &descriptor));
}

WGPUBindGroupEntry bind_buffer(std::uint32_t binding, WGPUBuffer buffer, std::uint64_t size) {
  return {nullptr, binding, buffer, 0, size, nullptr, nullptr};
}

WGPUBindGroupEntry bind_view(std::uint32_t binding, const TextureView& view) {
  return {nullptr, binding, nullptr, 0, WGPU_WHOLE_SIZE, nullptr, view.get()};
}

namespace {

WGPUBindGroupLayoutEntry texture_entry(std::uint32_t binding, WGPUTextureViewDimension dimension) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Compute;
  entry.texture = {nullptr, WGPUTextureSampleType_Float, dimension, false};
  return entry;
}

}  // namespace

std::vector<WGPUBindGroupLayoutEntry> layout_entries(bool guides) {
  WGPUBindGroupLayoutEntry camera =
      buffer_entry(upload::BINDING_CAMERA, WGPUBufferBindingType_Uniform);
  camera.buffer.hasDynamicOffset = true;
  camera.buffer.minBindingSize = sizeof(upload::GpuCamera);
  const WGPUBindGroupLayoutEntry output = output_texture_entry(upload::BINDING_OUTPUT);
  WGPUBindGroupLayoutEntry sampler{};
  sampler.binding = upload::BINDING_SAMPLER;
  sampler.visibility = WGPUShaderStage_Compute;
  sampler.sampler.type = WGPUSamplerBindingType_Filtering;

  const auto read_only = WGPUBufferBindingType_ReadOnlyStorage;
  std::vector<WGPUBindGroupLayoutEntry> entries = {
      camera,
      buffer_entry(upload::BINDING_INSTANCES, read_only),
      buffer_entry(upload::BINDING_MATERIALS, read_only),
      buffer_entry(upload::BINDING_LIGHTS, read_only),
      buffer_entry(upload::BINDING_VERTICES, read_only),
      buffer_entry(upload::BINDING_ACCUM, WGPUBufferBindingType_Storage),
      output,
      texture_entry(upload::BINDING_MAPS, WGPUTextureViewDimension_2DArray),
      texture_entry(upload::BINDING_COLOUR_MAPS, WGPUTextureViewDimension_2DArray),
      sampler,
      texture_entry(upload::BINDING_SKY, WGPUTextureViewDimension_2D),
      buffer_entry(upload::BINDING_SKY_CELLS, read_only),
  };
  entries.push_back(buffer_entry(upload::BINDING_NODES, read_only));
  entries.push_back(buffer_entry(upload::BINDING_TRIS, read_only));
  if (guides)
    entries.push_back(buffer_entry(upload::BINDING_GUIDES, WGPUBufferBindingType_Storage));
  return entries;
}

BindGroupLayout create_bind_group_layout(WGPUDevice device, bool guides) {
  std::vector<WGPUBindGroupLayoutEntry> entries = layout_entries(guides);
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = label("trace");
  descriptor.entryCount = entries.size();
  descriptor.entries = entries.data();
  return BindGroupLayout::adopt(wgpuDeviceCreateBindGroupLayout(device, &descriptor));
}

Sampler create_linear_sampler(WGPUDevice device) {
  WGPUSamplerDescriptor descriptor{};
  descriptor.label = label("linear");
  descriptor.addressModeU = WGPUAddressMode_Repeat;
  descriptor.addressModeV = WGPUAddressMode_ClampToEdge;
  descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
  descriptor.magFilter = WGPUFilterMode_Linear;
  descriptor.minFilter = WGPUFilterMode_Linear;
  descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  descriptor.lodMinClamp = 0;
  descriptor.lodMaxClamp = 32;
  descriptor.compare = WGPUCompareFunction_Undefined;
  descriptor.maxAnisotropy = 1;
  return Sampler::adopt(wgpuDeviceCreateSampler(device, &descriptor));
}

Renderer::Kernel Renderer::compile_kernel(bool guides) const {
  const char* name = guides ? "trace with guides" : "trace";
  Kernel k;
  k.module = device_.shader_module(name, kernel_source(guides));
  k.bind_group_layout = create_bind_group_layout(device_.get(), guides);
  k.pipeline_layout = create_pipeline_layout(device_.get(), name, k.bind_group_layout);
  return k;
}

const Renderer::Kernel& Renderer::kernel(bool guides) {
  if (!guides) return kernel_;
  if (!guides_kernel_) guides_kernel_ = compile_kernel(true);
  return *guides_kernel_;
}

ComputePipeline Renderer::trace_pipeline(std::uint32_t key) {
  struct Switch {
    std::uint32_t bit;
    const char* name;
  };
  constexpr Switch switches[] = {{KEY_WITH_SEE_THROUGH, "WITH_SEE_THROUGH"},
                                 {KEY_WITH_CLEARCOAT, "WITH_CLEARCOAT"},
                                 {KEY_WITH_NORMAL_MAPS, "WITH_NORMAL_MAPS"},
                                 {KEY_WITH_CATCHERS, "WITH_CATCHERS"},
                                 {KEY_COUNTERS, "COUNTERS"},
                                 {KEY_WALK_TWICE, "WALK_TWICE"},
                                 {KEY_WITH_GUIDES, "WITH_GUIDES"}};
  std::array<WGPUConstantEntry, std::size(switches)> constants{};
  for (std::size_t i = 0; i < constants.size(); ++i) {
    constants[i] = {nullptr, label(switches[i].name), (key & switches[i].bit) ? 1.0 : 0.0};
  }
  WGPUComputePipelineDescriptor descriptor{};
  descriptor.label = label("trace");
  const Kernel& chosen = kernel((key & KEY_WITH_GUIDES) != 0);
  descriptor.layout = chosen.pipeline_layout.get();
  descriptor.compute = {nullptr, chosen.module.get(), label("trace"), constants.size(),
                        constants.data()};
  return ComputePipeline::adopt(wgpuDeviceCreateComputePipeline(device_.get(), &descriptor));
}

std::uint32_t Renderer::pipeline(const Scene& scene) {
  const Settings& settings = scene.settings();
  std::uint32_t key = (see_through_ && settings.alpha ? KEY_WITH_SEE_THROUGH : 0) |
                      (clearcoat_ && settings.clearcoat ? KEY_WITH_CLEARCOAT : 0) |
                      (normal_maps_ && settings.normal_maps ? KEY_WITH_NORMAL_MAPS : 0) |
                      (catchers_ ? KEY_WITH_CATCHERS : 0) | (options_.counters ? KEY_COUNTERS : 0) |
                      (walk_twice_ ? KEY_WALK_TWICE : 0) | (options_.guides ? KEY_WITH_GUIDES : 0);
  if (!pipelines_.contains(key)) pipelines_.emplace(key, trace_pipeline(key));
  return key;
}

WGPUBindGroup Renderer::bind_group() {
  if (group_) return group_.get();
  if (!target_) return nullptr;
  // Where the scene has nothing to bind, an "empty" buffer stands in.
  Buffer empty_vertices, empty_triangles;
  const Buffer* vertices = geometry_ ? &geometry_->vertex_buffer : nullptr;
  if (!vertices) vertices = &(empty_vertices = storage("empty", {}));
  const Buffer* triangles = geometry_ ? &geometry_->triangle_buffer : nullptr;
  if (!triangles || !*triangles) triangles = &(empty_triangles = storage("empty", {}));

  TextureView output = create_view(target_->output_texture);
  TextureView maps =
      create_view(map_texture_, WGPUTextureFormat_RGBA8Unorm, WGPUTextureViewDimension_2DArray);
  TextureView colour_maps =
      create_view(map_texture_, WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureViewDimension_2DArray);
  TextureView sky = create_view(sky_texture_);
  WGPUBindGroupEntry sampler{};
  sampler.binding = upload::BINDING_SAMPLER;
  sampler.sampler = sampler_.get();
  std::vector<WGPUBindGroupEntry> entries = {
      bind_buffer(upload::BINDING_CAMERA, camera_buffer_, sizeof(upload::GpuCamera)),
      bind_buffer(upload::BINDING_INSTANCES, instance_buffer_),
      bind_buffer(upload::BINDING_MATERIALS, material_buffer_),
      bind_buffer(upload::BINDING_LIGHTS, light_buffer_),
      bind_buffer(upload::BINDING_VERTICES, *vertices),
      bind_buffer(upload::BINDING_ACCUM, target_->accumulation_buffer),
      bind_view(upload::BINDING_OUTPUT, output),
      bind_view(upload::BINDING_MAPS, maps),
      bind_view(upload::BINDING_COLOUR_MAPS, colour_maps),
      sampler,
      bind_view(upload::BINDING_SKY, sky),
      bind_buffer(upload::BINDING_SKY_CELLS, sky_cell_buffer_),
      bind_buffer(upload::BINDING_NODES, node_buffer_),
      bind_buffer(upload::BINDING_TRIS, *triangles),
  };
  // Passes of a renderer that keeps guides use only the guides' kernel, and write them.
  if (options_.guides)
    entries.push_back(bind_buffer(upload::BINDING_GUIDES, target_->guide_buffer));
  group_ = create_bind_group(device_.get(), "trace",
                             kernel(options_.guides).bind_group_layout.get(), entries);
  return group_.get();
}

}  // namespace quorrin::gpu
