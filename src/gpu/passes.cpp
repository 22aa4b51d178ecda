#include <algorithm>
#include <cmath>

#include "gpu/helpers.h"
#include "gpu/renderer.h"
#include "upload/bands.h"

namespace quorrin::gpu {

using upload::Bands;
using upload::bands_per_turn;
using upload::CAMERA_STRIDE;
using upload::CATCHERS;
using upload::DETAIL_ALPHA;
using upload::DETAIL_CLEARCOAT;
using upload::DETAIL_NORMAL_MAPS;
using upload::GpuCamera;
using upload::plan_bands;
using upload::sample_mask;
using upload::SEE_THROUGH;

namespace {

constexpr std::uint32_t WORKGROUP = 8;  // the kernel's workgroups are 8 x 8 pixels

std::uint32_t groups(std::uint32_t pixels) { return (pixels + WORKGROUP - 1) / WORKGROUP; }

}  // namespace

GpuCamera Renderer::camera_block(const Scene& scene, std::uint32_t sample, std::uint32_t first,
                                 std::uint32_t rows, std::uint32_t block) const {
  const Settings& settings = scene.settings();
  GpuCamera cam{};
  std::copy_n(scene.camera_matrix().data(), 16, cam.world.begin());
  std::copy_n(scene.camera_projection().data(), 16, cam.projection_inverse.begin());
  const float intensity = scene.sky_intensity();
  for (int k = 0; k < 3; ++k) cam.sky_colour[k] = scene.sky_colour()[k] * intensity;
  scene_.describe(cam);
  cam.sample_index = sample;
  cam.bounces = settings.bounces;
  cam.width = target_->width();
  cam.height = target_->height();
  cam.sample_mask = sample_mask(settings.samples);
  const upload::Features& features = scene_.features();
  cam.detail = (settings.normal_maps ? DETAIL_NORMAL_MAPS : 0) |
               (settings.clearcoat ? DETAIL_CLEARCOAT : 0) | (settings.alpha ? DETAIL_ALPHA : 0) |
               (settings.alpha && features.see_through ? SEE_THROUGH : 0) |
               (features.catchers ? CATCHERS : 0);
  cam.brightest = settings.brightest > 0 ? settings.brightest : 3.4028235e38f;
  cam.roughness_floor = settings.min_roughness;
  cam.sky_rotation = scene.sky_rotation();
  cam.transparent_backdrop = settings.transparent_backdrop ? 1.0f : 0.0f;
  cam.first_row = first;
  cam.rows = rows;
  cam.block = block > 1 ? block : 0;
  if (scene.has_lens()) {
    cam.lens_radius = scene.lens().aperture;
    cam.focus_distance = scene.lens().focus;
  }
  return cam;
}

std::uint32_t Renderer::render(const Scene& scene, std::uint32_t budget, double turn_ms) {
  if (!scene.camera_known() || !scene.view_known() || !target_ || failure()) return 0;
  const std::uint32_t samples = scene.settings().samples;
  const std::uint32_t remaining = samples > accumulated_ ? samples - accumulated_ : 0;
  const std::uint32_t passes = std::min({budget, remaining, MAX_PASSES});
  if (passes == 0) return 0;
  const std::uint32_t width = target_->width(), height = target_->height();
  const Bands bands = plan_bands(width, height, sample_ms_, options_.band_cap);

  if (bands.count <= 1 && next_row_ == 0) {
    // All passes in one submission, each reading its own camera block by dynamic offset.
    for (std::uint32_t j = 0; j < passes; ++j) {
      GpuCamera cam = camera_block(scene, accumulated_ + j, 0, height);
      wgpuQueueWriteBuffer(device_.queue(), camera_buffer_.get(), CAMERA_STRIDE * j, &cam,
                           sizeof cam);
    }
    if (!bind_group()) return 0;
    submit_passes(kernel_.pipeline(device_, switches(scene)), passes, width, height, CAMERA_STRIDE);
    accumulated_ += passes;
    return passes;
  }

  // A slow picture goes band by band, one submission each, so no single one runs long. With
  // a turn's time, a call queues about that much of one pass and leaves the rest to the next.
  if (!bind_group()) return 0;
  const WGPUComputePipeline pipeline = kernel_.pipeline(device_, switches(scene));
  const std::uint32_t band_budget = bands_per_turn(bands, sample_ms_, turn_ms);
  std::uint32_t done = 0;
  for (std::uint32_t queued = 0; done < passes && queued < band_budget; ++queued) {
    const std::uint32_t rows = std::min(bands.rows, height - next_row_);
    GpuCamera cam = camera_block(scene, accumulated_ + done, next_row_, rows);
    wgpuQueueWriteBuffer(device_.queue(), camera_buffer_.get(), 0, &cam, sizeof cam);
    submit_passes(pipeline, 1, width, rows, 0);
    next_row_ += rows;
    if (next_row_ < height) continue;
    next_row_ = 0;
    done += 1;
    if (std::isfinite(turn_ms)) break;  // a finished pass may be shown before the next begins
  }
  accumulated_ += done;
  return done;
}

bool Renderer::passes_in_bands() const {
  return target_ &&
         plan_bands(target_->width(), target_->height(), sample_ms_, options_.band_cap).count > 1;
}

bool Renderer::preview(const Scene& scene, std::uint32_t block) {
  // Only before the first pass: the preview's paths are sample 0, and the pass that
  // really is sample 0 overwrites what they leave in the accumulation. Bands of that pass
  // already queued are queued again, since the preview draws over them.
  if (!scene.camera_known() || !scene.view_known() || !target_ || accumulated_ != 0) return false;
  next_row_ = 0;
  const std::uint32_t width = target_->width(), height = target_->height();
  GpuCamera cam = camera_block(scene, 0, 0, height, block);
  wgpuQueueWriteBuffer(device_.queue(), camera_buffer_.get(), 0, &cam, sizeof cam);
  if (!bind_group()) return false;
  submit_passes(kernel_.pipeline(device_, switches(scene)), 1, (width + block - 1) / block,
                (height + block - 1) / block, 0);
  return true;
}

// One submission of `passes` dispatches of one invocation per column and row (which pixels
// they stand for is in the camera block); pass j reads the camera block at j x dynamic_stride.
void Renderer::submit_passes(WGPUComputePipeline pipeline, std::uint32_t passes,
                             std::uint32_t columns, std::uint32_t rows,
                             std::uint32_t dynamic_stride) {
  CommandEncoder encoder =
      CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device_.get(), nullptr));
  ComputePass pass = ComputePass::adopt(wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
  wgpuComputePassEncoderSetPipeline(pass.get(), pipeline);
  for (std::uint32_t j = 0; j < passes; ++j) {
    const std::uint32_t offset = dynamic_stride * j;
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group_.get(), 1, &offset);
    wgpuComputePassEncoderDispatchWorkgroups(pass.get(), groups(columns), groups(rows), 1);
  }
  wgpuComputePassEncoderEnd(pass.get());
  submit(device_.queue(), std::move(encoder));
}

}  // namespace quorrin::gpu
