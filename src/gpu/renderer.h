#pragma once
// The one object through which the program uses the GPU. It orchestrates its parts, each
// with its own state: the kernel and its variants (kernel.h), the scene on the GPU with its
// sky (gpu_scene.h), the pictures of the view's size with their readback (target.h) and the
// denoiser (denoiser.h); it holds the device, the per-pass camera blocks and the bind group
// that joins them, and queues the passes (passes.cpp).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/phases.h"
#include "base/result.h"
#include "gpu/denoiser.h"
#include "gpu/device.h"
#include "gpu/gpu_scene.h"
#include "gpu/handle.h"
#include "gpu/kernel.h"
#include "gpu/target.h"
#include "scene/scene.h"
#include "upload/records.h"

namespace quorrin::gpu {

// Which picture read_frame reads.
enum class Frame { Rendered, Denoised };

// The buffers read_values reads.
enum class Values {
  // The running mean (RGBA a pixel), then the catcher sums when there are catchers; with
  // counters, the means of the counts per path instead.
  Accumulation,
  // The denoiser's picture as premultiplied RGBA, four a pixel, top row first; the filter runs
  // first.
  Denoised,
  // The guides, GUIDE_BYTES / 4 a pixel: the shown picture, then the albedo with the luminance
  // moment, then the normal with the distance, then the mean of the even samples (see the
  // kernel's guides).
  Guides,
};

inline constexpr std::uint32_t MAX_PASSES = 8;  // passes one render call may queue

// What a renderer is made to do, fixed for its life.
struct RendererOptions {
  bool sky_sampling = true;              // a sky picture is sampled by its table
  bool emitter_sampling = true;          // emissive triangles are sampled directly
  bool guides = false;                   // passes keep the denoiser's guides
  bool counters = false;                 // bench only: passes count rays, nodes and triangles
  std::uint32_t band_cap = 0xffffffffu;  // the most bands one pass is split into
  std::uint32_t layer_cap = 256;         // map layers at most (the device may allow fewer)
  // Lowers the storage binding limit below the device's own, so that tests can show a scene
  // that does not fit without building a huge one.
  std::uint64_t binding_cap = UINT64_MAX;
};

class Renderer {
 public:
  // Opens the device and compiles the kernel with every feature switch on (key 15) and with
  // none (key 0). Fails with "no GPU", "device: {}" or "trace pipeline: {}".
  static Result<Renderer, std::string> create(const RendererOptions& options = {});

  Renderer(Renderer&&) noexcept = default;
  Renderer& operator=(Renderer&&) noexcept = default;

  // Brings the GPU copy up to date with what the scene's change flags name, then clears them.
  // A scene over the device's limits is refused with a failure that names what is too large,
  // and nothing more is built or rendered.
  void sync(Scene& scene);
  // Queues up to min(budget, 8) sample passes toward the settings' sample count; the number
  // queued, 0 when nothing can or need be rendered. Given `turn_ms`, a pass that goes in bands
  // queues about that much GPU time of them (by `sample_ms`, at least one band) within one
  // pass; the next calls queue the rest, and the pass counts once its last band is queued.
  std::uint32_t render(const Scene& scene, std::uint32_t budget,
                       double turn_ms = std::numeric_limits<double>::infinity());
  // Some bands of a pass are queued and the others not: the picture is not fit to be shown.
  // A restart of the accumulation drops the unfinished pass.
  bool pass_underway() const { return next_row_ > 0; }
  // Whether the next pass goes in bands: by `sample_ms`, it would hold up a turn too long.
  bool passes_in_bands() const;
  // Queues a coarse picture before the first pass of a picture: one path per block x block
  // pixels (block 2 to 8), shown in the whole block. `accumulated` stays 0. False when nothing
  // can be rendered or the picture already has samples.
  bool preview(const Scene& scene, std::uint32_t block);
  // The caller's estimate of the milliseconds one pass over the whole picture takes, by which
  // passes go in bands and a turn queues some of them; 0 or less: unknown (the start).
  void set_sample_ms(float ms) { sample_ms_ = ms; }
  // Blocks until the device has finished all submitted work.
  void wait() const { device_.wait(); }
  // The same, calling `meanwhile` every `every` until then; false, at once, when it returns
  // false.
  bool wait(std::chrono::milliseconds every, const std::function<bool()>& meanwhile) const {
    return device_.wait(every, meanwhile);
  }
  // Nothing while healthy; the latest GPU error or device loss once one happened.
  std::optional<std::string> failure() const { return device_.failure(); }

  // The picture as the passes left it, or as the denoiser filters it (which runs the filter
  // first). Nothing before there is a view, when there is nothing to filter, or when the copy
  // cannot be read.
  std::optional<Picture> read_frame(Frame frame = Frame::Rendered);
  // A buffer read back as floats (see Values); nothing before there is a view, when the buffer
  // is not kept or there is nothing to filter, or when the copy cannot be read.
  std::optional<std::vector<float>> read_values(Values values);

  // With `guides`: queues the filter over the current picture; false when
  // there is nothing to filter (no guides, no sample yet, a pass half done) or the filter
  // cannot be built.
  bool filter_noise();

  // "{adapter} ({backend}, BVH walk)"
  const std::string& description() const { return description_; }
  // Samples in the current picture.
  std::uint32_t accumulated() const { return accumulated_; }
  // The accumulation holds the catcher sums after the running mean.
  bool catchers() const { return scene_.features().catchers; }
  // The wall time of creation ("device", "kernel") and of every sync's steps so far (see
  // GpuScene::phases).
  Phases phases() const;
  // Kernel variants compiled so far: passes that raised it also waited for a compiler.
  std::size_t pipeline_count() const { return kernel_.pipelines().size(); }

  // Bench only: the passes from now on walk every ray twice, or once again.
  void set_walk_twice(bool twice) { walk_twice_ = twice; }
  // Bench only: the next pass is sample `sample` (at most the current count) again, so that
  // passes already taken can be traced once more on the same rays.
  void rewind(std::uint32_t sample) { accumulated_ = std::min(sample, accumulated_); }

 private:
  friend class Inspection;  // what tests and benchmarks look at (gpu/inspection.h)

  Renderer(Device device, const RendererOptions& options, Kernel kernel, GpuScene scene)
      : device_(std::move(device)),
        options_(options),
        kernel_(std::move(kernel)),
        scene_(std::move(scene)) {}

  void resize(std::uint32_t width, std::uint32_t height);
  // The switches of the variant the scene needs.
  Switches switches(const Scene& scene) const;
  // The cached bind group, built on demand; nothing before there is a target.
  WGPUBindGroup bind_group();
  upload::GpuCamera camera_block(const Scene& scene, std::uint32_t sample, std::uint32_t first,
                                 std::uint32_t rows, std::uint32_t block = 1) const;
  void submit_passes(WGPUComputePipeline pipeline, std::uint32_t passes, std::uint32_t columns,
                     std::uint32_t rows, std::uint32_t dynamic_stride);

  // The device first, so that it is released last.
  Device device_;
  RendererOptions options_;
  Phases created_;  // "device" and "kernel"
  std::string description_;
  std::uint32_t accumulated_ = 0;
  float sample_ms_ = 0;
  bool walk_twice_ = false;
  Kernel kernel_;
  GpuScene scene_;
  Sampler sampler_;
  Buffer camera_buffer_;
  std::optional<Target> target_;
  std::uint32_t next_row_ = 0;        // the first row of an unfinished pass not yet queued
  std::optional<Denoiser> denoiser_;  // built on first use
  BindGroup group_;
};

}  // namespace quorrin::gpu
