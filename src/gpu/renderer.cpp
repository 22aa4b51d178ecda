#include "gpu/renderer.h"

#include <fmt/core.h>

#include "base/check.h"
#include "gpu/pipelines.h"
#include "gpu/textures.h"
#include "shaders/shaders.h"

namespace quorrin::gpu {

using upload::CAMERA_STRIDE;
using upload::GpuLight;
using upload::GpuMaterial;

std::string kernel_source(bool guides) {
  std::string source(shaders::bvh);
  source += '\n';
  source += shaders::integrator;
  if (!guides) {
    // The guide writes stay in the text but never run; a private stand-in takes the buffer's
    // place so that the kernel's layout needs no storage buffer for them.
    constexpr std::string_view binding =
        "@group(0) @binding(BINDING_GUIDES) var<storage, read_write> guides: array<vec4f>;";
    const std::size_t at = source.find(binding);
    QUORRIN_CHECK(at != std::string::npos);
    source.replace(at, binding.size(), "var<private> guides: array<vec4f, 1>;");
  }
  return source;
}

Result<Renderer, std::string> Renderer::create(const RendererOptions& options) {
  auto opened = Device::open();
  if (!opened) return Failed{std::move(opened).error()};
  Renderer r(std::move(*opened), options);
  const WGPUDevice device = r.device_.get();

  // The kernel, its layouts and the two pipelines every scene starts from.
  std::optional<std::string> error = r.device_.validate([&] {
    r.kernel_ = r.compile_kernel(false);
    const std::uint32_t every_switch =
        KEY_WITH_SEE_THROUGH | KEY_WITH_CLEARCOAT | KEY_WITH_NORMAL_MAPS | KEY_WITH_CATCHERS;
    for (std::uint32_t key : {every_switch, 0u}) r.pipelines_.emplace(key, r.trace_pipeline(key));
  });
  if (error) return Failed{fmt::format("trace pipeline: {}", *error)};

  // Fixed resources, and placeholders where the scene has nothing yet.
  r.sampler_ = create_linear_sampler(device);
  WGPUBufferDescriptor camera{};
  camera.label = label("camera");
  camera.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
  camera.size = CAMERA_STRIDE * MAX_PASSES;
  r.camera_buffer_ = Buffer::adopt(wgpuDeviceCreateBuffer(device, &camera));
  r.map_texture_ = layer_texture(device, 0);
  r.sky_texture_ = env_texture(device, 1, 1);
  r.sky_cell_buffer_ = r.storage("sky cells", {});
  r.instance_buffer_ = r.storage("instances", {});
  r.material_buffer_ = r.storage("materials", std::vector<std::uint8_t>(sizeof(GpuMaterial)));
  r.light_buffer_ = r.storage("lights", std::vector<std::uint8_t>(sizeof(GpuLight)));
  r.node_buffer_ = r.storage("nodes", {});

  r.description_ = describe(r.device_.adapter());
  return r;
}

}  // namespace quorrin::gpu
