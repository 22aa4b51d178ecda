#pragma once
// The one object through which the program uses the GPU: the device, the compiled kernel and
// its pipelines, every buffer and texture the kernel reads, the output resources of the
// current view size, and the sticky record of GPU failures.
//
// Its methods are spread over files by concern: creation and the fixed resources
// (renderer.cpp), pipelines and bind groups (pipelines.cpp), storage buffers (buffers.cpp),
// bringing the GPU copy up to date (sync.cpp, then one file per step: geometry.cpp, maps.cpp,
// sky.cpp, placement.cpp, lights.cpp), and passes and readback (passes.cpp). What they upload
// is computed without the GPU in src/upload.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "bvh/build.h"
#include "bvh/pack.h"
#include "gpu/denoiser.h"
#include "gpu/device.h"
#include "gpu/handle.h"
#include "protocol/records.h"
#include "scene/scene.h"
#include "upload/fit.h"
#include "upload/layout.h"
#include "upload/map_layers.h"
#include "upload/records.h"

namespace quorrin::gpu {

// The complete kernel text: the BVH walk backend, one line feed, the integrator. Without the
// guides a private stand-in takes the guide buffer's place, so the layout needs no binding for it.
std::string kernel_source(bool guides);

// The resources whose size follows the view.
struct Target {
  Buffer accumulation_buffer;  // the running mean, then the catcher sums when there are catchers
  Texture output_texture;      // what each pass writes and what is read back
  Buffer readback_buffer;
  Buffer guide_buffer;  // with the denoiser: the shown picture and the first surfaces' guides
  std::uint32_t width = 0, height = 0;
  std::uint32_t row_bytes = 0;  // per row of readback_buffer: width x 8 rounded up to 256
};

struct Geometry {
  Buffer vertex_buffer;
  Buffer triangle_buffer;
  upload::GeometryLayout layout;  // its vertex records emptied once uploaded
};

// A picture read back: rows top first, four half floats (RGBA) a pixel, no padding.
struct Picture {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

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

// Bits of the specialisation key, each named after the kernel's override switch it turns on
// when a pipeline is compiled (unlike the camera's DETAIL_* bits, which a pass reads).
inline constexpr std::uint32_t KEY_WITH_SEE_THROUGH = 1, KEY_WITH_CLEARCOAT = 2,
                               KEY_WITH_NORMAL_MAPS = 4, KEY_WITH_CATCHERS = 8, KEY_COUNTERS = 16,
                               KEY_WALK_TWICE = 32, KEY_WITH_GUIDES = 64;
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
  // Opens the device and compiles the kernel with every switch on (key 15) and with none
  // (key 0). Fails with "no GPU", "device: {}" or "trace pipeline: {}".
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
  // Nothing while healthy; the latest GPU error or device loss once one happened.
  std::optional<std::string> failure() const { return device_.failure(); }

  // The picture as the passes left it, or as the denoiser filters it (which runs the filter
  // first). Nothing before there is a view, when there is nothing to filter, or when the copy
  // cannot be read.
  std::optional<Picture> read_frame(Frame frame = Frame::Rendered);
  // A buffer read back as floats (see Values); nothing before there is a view, when the buffer
  // is not kept or there is nothing to filter, or when the copy cannot be read.
  std::optional<std::vector<float>> read_values(Values values);

  // With `guides` (denoise.cpp): queues the filter over the current picture; false when
  // there is nothing to filter (no guides, no sample yet, a pass half done) or the filter
  // cannot be built.
  bool filter_noise();

  // "{adapter} ({backend}, BVH walk)"
  const std::string& description() const { return description_; }
  // Samples in the current picture.
  std::uint32_t accumulated() const { return accumulated_; }
  // The accumulation holds the catcher sums after the running mean.
  bool catchers() const { return catchers_; }
  // Kernel variants compiled so far: passes that raised it also waited for a compiler.
  std::size_t pipeline_count() const { return pipelines_.size(); }

  // Bench only: the passes from now on walk every ray twice, or once again.
  void set_walk_twice(bool twice) { walk_twice_ = twice; }
  // Bench only: the next pass is sample `sample` (at most the current count) again, so that
  // passes already taken can be traced once more on the same rays.
  void rewind(std::uint32_t sample) { accumulated_ = std::min(sample, accumulated_); }

 private:
  friend class Inspection;  // what tests and benchmarks look at (gpu/inspection.h)

  Renderer(Device device, const RendererOptions& options)
      : device_(std::move(device)), options_(options) {}

  void resize(std::uint32_t width, std::uint32_t height);
  // The specialisation key of the scene, compiling its pipeline on first use.
  std::uint32_t pipeline(const Scene& scene);
  // The cached bind group, built on demand; nothing before there is a target.
  WGPUBindGroup bind_group();

  // The steps of sync.
  void upload_sky(const Scene& scene);
  void upload_maps(const Scene& scene, bool textures_changed);
  void upload_geometry(const Scene& scene);
  // The placed instances and what follows from them: the material records they use, the
  // emissive triangles, the top tree and the instance records. False when the scene's nodes
  // do not fit; the failure is recorded.
  bool upload_placement(const Scene& scene);
  void gather_lamps(const Scene& scene);
  void upload_lights();

  upload::Allowance allowance() const;
  void refuse(std::string_view misfit) const { device_.failure_record()->record(misfit); }

  // The kernel text compiled with or without the guides, and the layouts its bindings need.
  struct Kernel {
    ShaderModule module;
    BindGroupLayout bind_group_layout;
    PipelineLayout pipeline_layout;
  };
  Kernel compile_kernel(bool guides) const;
  // The guides' kernel is compiled the first time a pipeline needs it.
  const Kernel& kernel(bool guides);
  ComputePipeline trace_pipeline(std::uint32_t key);
  std::optional<Picture> read_picture(WGPUTexture picture);
  std::optional<std::vector<float>> read_floats(WGPUBuffer source, const char* name);
  // A storage buffer holding contents, then more (when contents is whole words).
  Buffer storage(std::string_view name, std::span<const std::uint8_t> contents,
                 std::span<const std::uint8_t> more = {}) const;
  upload::GpuCamera camera_block(const Scene& scene, std::uint32_t sample, std::uint32_t first,
                                 std::uint32_t rows, std::uint32_t block = 1) const;
  void submit_passes(std::uint32_t key, std::uint32_t passes, std::uint32_t columns,
                     std::uint32_t rows, std::uint32_t dynamic_stride);

  // The device first, so that it is released last.
  Device device_;
  RendererOptions options_;
  std::string description_;
  std::uint32_t accumulated_ = 0;
  float sample_ms_ = 0;
  bool walk_twice_ = false;
  Kernel kernel_;
  std::optional<Kernel> guides_kernel_;
  std::map<std::uint32_t, ComputePipeline> pipelines_;
  Sampler sampler_;
  Buffer camera_buffer_;
  std::optional<Geometry> geometry_;
  upload::MeshTrees mesh_bvhs_;
  Buffer node_buffer_, instance_buffer_, material_buffer_, light_buffer_, sky_cell_buffer_;
  std::vector<upload::GpuLight> lamps_;
  std::vector<upload::GpuEmitter> emitters_;
  Texture map_texture_;
  upload::MapLayers map_layers_;
  std::set<upload::MapKey> map_keys_;  // every key in use at the last build, with a layer or not
  Texture sky_texture_;
  std::optional<Target> target_;
  std::uint32_t next_row_ = 0;        // the first row of an unfinished pass not yet queued
  std::optional<Denoiser> denoiser_;  // built on first use
  BindGroup group_;
  std::uint32_t top_root_ = bvh::NO_NODE;
  std::uint32_t rect_lamps_ = 0;
  float emitter_weight_ = 0;
  bool see_through_ = false, catchers_ = false, clearcoat_ = false, normal_maps_ = false;
  bool sky_picture_ = false;
  std::uint32_t sky_columns_ = 0, sky_rows_ = 0;
};

}  // namespace quorrin::gpu
