#include "gpu/kernel.h"

#include <fmt/core.h>

#include "gpu/helpers.h"
#include "shaders/shaders.h"
#include "upload/records.h"

namespace quorrin::gpu {

std::string kernel_source(bool guides) {
  std::string source(shaders::layout);
  source += '\n';
  source += shaders::bvh;
  source += '\n';
  source += shaders::integrator;
  source += '\n';
  source += guides_declaration(guides);
  return source;
}

std::string_view guides_declaration(bool guides) {
  if (guides)
    return "@group(0) @binding(BINDING_GUIDES) var<storage, read_write> guides: array<vec4f>;\n";
  return "var<private> guides: array<vec4f, 1>;\n";
}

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

namespace {

// Each switch with the kernel's name for it, in the order of the key's bits.
struct Switch {
  bool Switches::*on;
  const char* constant;
};
constexpr Switch SWITCHES[] = {{&Switches::see_through, "WITH_SEE_THROUGH"},
                               {&Switches::clearcoat, "WITH_CLEARCOAT"},
                               {&Switches::normal_maps, "WITH_NORMAL_MAPS"},
                               {&Switches::catchers, "WITH_CATCHERS"},
                               {&Switches::counters, "COUNTERS"},
                               {&Switches::walk_twice, "WALK_TWICE"},
                               {&Switches::guides, "WITH_GUIDES"},
                               {&Switches::vertex_colours, "WITH_VERTEX_COLOURS"},
                               {&Switches::lens, "WITH_LENS"}};
static_assert(std::size(SWITCHES) == Switches::COUNT);

BindGroupLayout create_bind_group_layout(WGPUDevice device, bool guides) {
  std::vector<WGPUBindGroupLayoutEntry> entries = layout_entries(guides);
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = label("trace");
  descriptor.entryCount = entries.size();
  descriptor.entries = entries.data();
  return BindGroupLayout::adopt(wgpuDeviceCreateBindGroupLayout(device, &descriptor));
}

}  // namespace

std::uint32_t Switches::key() const {
  std::uint32_t key = 0;
  std::uint32_t bit = 1;
  for (const Switch& each : SWITCHES) {
    if (this->*each.on) key |= bit;
    bit <<= 1;
  }
  return key;
}

std::array<WGPUConstantEntry, Switches::COUNT> Switches::constants() const {
  std::array<WGPUConstantEntry, COUNT> constants{};
  for (std::size_t i = 0; i < COUNT; ++i) {
    constants[i] = {nullptr, label(SWITCHES[i].constant), this->*SWITCHES[i].on ? 1.0 : 0.0};
  }
  return constants;
}

Result<Kernel, std::string> Kernel::create(const Device& device) {
  Kernel k;
  std::optional<std::string> error = device.validate([&] {
    k.plain_ = compile(device, false);
    const Switches every_feature{
        .see_through = true, .clearcoat = true, .normal_maps = true, .catchers = true};
    for (const Switches& s : {every_feature, Switches{}}) k.pipeline(device, s);
  });
  if (error) return Failed{fmt::format("trace pipeline: {}", *error)};
  return k;
}

Kernel::Module Kernel::compile(const Device& device, bool guides) {
  const char* name = guides ? "trace with guides" : "trace";
  Module m;
  m.module = device.shader_module(name, kernel_source(guides));
  m.bind_group_layout = create_bind_group_layout(device.get(), guides);
  m.pipeline_layout = create_pipeline_layout(device.get(), name, m.bind_group_layout);
  return m;
}

const Kernel::Module& Kernel::module(const Device& device, bool guides) {
  if (!guides) return plain_;
  if (!guides_) guides_ = compile(device, true);
  return *guides_;
}

WGPUBindGroupLayout Kernel::bind_group_layout(const Device& device, bool guides) {
  return module(device, guides).bind_group_layout.get();
}

WGPUComputePipeline Kernel::pipeline(const Device& device, const Switches& switches) {
  const std::uint32_t key = switches.key();
  if (auto found = pipelines_.find(key); found != pipelines_.end()) return found->second.get();
  const std::array<WGPUConstantEntry, Switches::COUNT> constants = switches.constants();
  const Module& chosen = module(device, switches.guides);
  WGPUComputePipelineDescriptor descriptor{};
  descriptor.label = label("trace");
  descriptor.layout = chosen.pipeline_layout.get();
  descriptor.compute = {nullptr, chosen.module.get(), label("trace"), constants.size(),
                        constants.data()};
  ComputePipeline made =
      ComputePipeline::adopt(wgpuDeviceCreateComputePipeline(device.get(), &descriptor));
  return pipelines_.emplace(key, std::move(made)).first->second.get();
}

}  // namespace quorrin::gpu
