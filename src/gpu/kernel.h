#pragma once
// The trace kernel: its text (the layout, the BVH walk backend, the integrator), compiled with or
// without the denoiser's guides, the bindings it declares, and its variants, one pipeline for
// each setting of its override switches.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "gpu/device.h"
#include "gpu/handle.h"

namespace quorrin::gpu {

// The complete kernel text: the layout, the BVH walk backend and the integrator, each followed by
// one line feed, then the declaration of `guides` (guides_declaration).
std::string kernel_source(bool guides);

// The declaration of the guides that the integrator writes: the denoiser's storage buffer, or
// without the guides a private stand-in, so that the layout needs no binding for it (the
// writes stay in the text but never run).
std::string_view guides_declaration(bool guides);

// The kernel's bindings: the twelve common ones, the BVH walk's own two, and with `guides` the
// denoiser's guides.
std::vector<WGPUBindGroupLayoutEntry> layout_entries(bool guides);

// The override switches a variant is compiled with. A switch compiled off removes its feature
// whatever the camera's detail bits say.
struct Switches {
  bool see_through = false;  // shadow rays go hit by hit through see-through surfaces
  bool clearcoat = false;
  bool normal_maps = false;
  bool catchers = false;    // the accumulation keeps the catcher sums
  bool counters = false;    // bench only: passes count rays, nodes and triangles
  bool walk_twice = false;  // bench only: every ray is walked twice
  bool guides = false;      // passes keep the denoiser's guides (the guides' kernel text)
  bool vertex_colours = false;
  bool lens = false;  // the camera has a thin lens

  static constexpr std::size_t COUNT = 9;
  // The pipeline's key: one bit a switch, in the order above (see_through 1, ..., guides 64,
  // vertex_colours 128, lens 256).
  std::uint32_t key() const;
  // The values of the kernel's override constants, named as the kernel names them. The names
  // point into static storage.
  std::array<WGPUConstantEntry, COUNT> constants() const;
};

class Kernel {
 public:
  // Compiles the kernel without the guides, and the pipelines of every feature switch on
  // (key 15) and of none (key 0); fails with "trace pipeline: {}".
  static Result<Kernel, std::string> create(const Device& device);

  Kernel(Kernel&&) noexcept = default;
  Kernel& operator=(Kernel&&) noexcept = default;

  // The variant's pipeline, compiled on first use (the guides' text too).
  WGPUComputePipeline pipeline(const Device& device, const Switches& switches);
  // The bind group layout of the kernel text with or without the guides.
  WGPUBindGroupLayout bind_group_layout(const Device& device, bool guides);
  // The variants compiled so far, by key: passes that raised their number also waited for
  // a compiler.
  const std::map<std::uint32_t, ComputePipeline>& pipelines() const { return pipelines_; }

 private:
  // The kernel text compiled with or without the guides, and the layouts its bindings need.
  struct Module {
    ShaderModule module;
    BindGroupLayout bind_group_layout;
    PipelineLayout pipeline_layout;
  };
  Kernel() = default;
  static Module compile(const Device& device, bool guides);
  const Module& module(const Device& device, bool guides);

  Module plain_;
  std::optional<Module> guides_;  // compiled the first time a pipeline needs it
  std::map<std::uint32_t, ComputePipeline> pipelines_;
};

}  // namespace quorrin::gpu
