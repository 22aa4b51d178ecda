#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/check.h"
#include "gpu/pipelines.h"
#include "gpu/readback.h"
#include "gpu/renderer.h"
#include "gpu/textures.h"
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
using upload::GUIDE_BYTES;
using upload::plan_bands;
using upload::row_bytes;
using upload::sample_mask;
using upload::SEE_THROUGH;

namespace {

constexpr std::uint32_t WORKGROUP = 8;  // the kernel's workgroups are 8 x 8 pixels

std::uint32_t groups(std::uint32_t pixels) { return (pixels + WORKGROUP - 1) / WORKGROUP; }

void submit(WGPUQueue queue, CommandEncoder encoder) {
  CommandBuffer commands = CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), nullptr));
  WGPUCommandBuffer raw = commands.get();
  wgpuQueueSubmit(queue, 1, &raw);
}

}  // namespace

GpuCamera Renderer::camera_block(const Scene& scene, std::uint32_t sample, std::uint32_t first,
                                 std::uint32_t rows, std::uint32_t block) const {
  const Settings& settings = scene.settings();
  GpuCamera cam{};
  std::copy_n(scene.camera_matrix().data(), 16, cam.world.begin());
  std::copy_n(scene.camera_projection().data(), 16, cam.projection_inverse.begin());
  const float intensity = scene.sky_intensity();
  for (int k = 0; k < 3; ++k) cam.sky_colour[k] = scene.sky_colour()[k] * intensity;
  cam.sky_picture = sky_picture_ ? 1.0f : 0.0f;
  cam.sample_index = sample;
  cam.bounces = settings.bounces;
  cam.width = target_->width;
  cam.height = target_->height;
  cam.lamps = static_cast<std::uint32_t>(lamps_.size());
  cam.sky_columns = sky_picture_ ? sky_columns_ : 0;
  cam.sky_rows = sky_picture_ ? sky_rows_ : 0;
  cam.sample_mask = sample_mask(settings.samples);
  cam.top_root = top_root_;
  cam.rect_lamps = rect_lamps_;
  cam.emitters = static_cast<std::uint32_t>(emitters_.size());
  cam.detail = (settings.normal_maps ? DETAIL_NORMAL_MAPS : 0) |
               (settings.clearcoat ? DETAIL_CLEARCOAT : 0) | (settings.alpha ? DETAIL_ALPHA : 0) |
               (settings.alpha && see_through_ ? SEE_THROUGH : 0) | (catchers_ ? CATCHERS : 0);
  cam.emitter_weight = emitter_weight_;
  cam.brightest = settings.brightest > 0 ? settings.brightest : 3.4028235e38f;
  cam.roughness_floor = settings.min_roughness;
  cam.sky_rotation = scene.sky_rotation();
  cam.transparent_backdrop = settings.transparent_backdrop ? 1.0f : 0.0f;
  cam.first_row = first;
  cam.rows = rows;
  cam.block = block > 1 ? block : 0;
  return cam;
}

std::uint32_t Renderer::render(const Scene& scene, std::uint32_t budget, double turn_ms) {
  if (!scene.camera_known() || !scene.view_known() || !target_ || failure()) return 0;
  const std::uint32_t samples = scene.settings().samples;
  const std::uint32_t remaining = samples > accumulated_ ? samples - accumulated_ : 0;
  const std::uint32_t passes = std::min({budget, remaining, MAX_PASSES});
  if (passes == 0) return 0;
  const std::uint32_t width = target_->width, height = target_->height;
  const Bands bands = plan_bands(width, height, sample_ms_, options_.band_cap);

  if (bands.count <= 1 && next_row_ == 0) {
    // All passes in one submission, each reading its own camera block by dynamic offset.
    for (std::uint32_t j = 0; j < passes; ++j) {
      GpuCamera cam = camera_block(scene, accumulated_ + j, 0, height);
      wgpuQueueWriteBuffer(device_.queue(), camera_buffer_.get(), CAMERA_STRIDE * j, &cam,
                           sizeof cam);
    }
    if (!bind_group()) return 0;
    submit_passes(pipeline(scene), passes, width, height, CAMERA_STRIDE);
    accumulated_ += passes;
    return passes;
  }

  // A slow picture goes band by band, one submission each, so no single one runs long. With
  // a turn's time, a call queues about that much of one pass and leaves the rest to the next.
  if (!bind_group()) return 0;
  const std::uint32_t key = pipeline(scene);
  const std::uint32_t band_budget = bands_per_turn(bands, sample_ms_, turn_ms);
  std::uint32_t done = 0;
  for (std::uint32_t queued = 0; done < passes && queued < band_budget; ++queued) {
    const std::uint32_t rows = std::min(bands.rows, height - next_row_);
    GpuCamera cam = camera_block(scene, accumulated_ + done, next_row_, rows);
    wgpuQueueWriteBuffer(device_.queue(), camera_buffer_.get(), 0, &cam, sizeof cam);
    submit_passes(key, 1, width, rows, 0);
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
         plan_bands(target_->width, target_->height, sample_ms_, options_.band_cap).count > 1;
}

bool Renderer::preview(const Scene& scene, std::uint32_t block) {
  // Only before the first pass: the preview's paths are sample 0, and the pass that
  // really is sample 0 overwrites what they leave in the accumulation. Bands of that pass
  // already queued are queued again, since the preview draws over them.
  if (!scene.camera_known() || !scene.view_known() || !target_ || accumulated_ != 0) return false;
  next_row_ = 0;
  const std::uint32_t width = target_->width, height = target_->height;
  GpuCamera cam = camera_block(scene, 0, 0, height, block);
  wgpuQueueWriteBuffer(device_.queue(), camera_buffer_.get(), 0, &cam, sizeof cam);
  if (!bind_group()) return false;
  submit_passes(pipeline(scene), 1, (width + block - 1) / block, (height + block - 1) / block, 0);
  return true;
}

// One submission of `passes` dispatches of one invocation per column and row (which pixels
// they stand for is in the camera block); pass j reads the camera block at j x dynamic_stride.
void Renderer::submit_passes(std::uint32_t key, std::uint32_t passes, std::uint32_t columns,
                             std::uint32_t rows, std::uint32_t dynamic_stride) {
  auto found = pipelines_.find(key);
  QUORRIN_CHECK(found != pipelines_.end());
  CommandEncoder encoder =
      CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device_.get(), nullptr));
  ComputePass pass = ComputePass::adopt(wgpuCommandEncoderBeginComputePass(encoder.get(), nullptr));
  wgpuComputePassEncoderSetPipeline(pass.get(), found->second.get());
  for (std::uint32_t j = 0; j < passes; ++j) {
    const std::uint32_t offset = dynamic_stride * j;
    wgpuComputePassEncoderSetBindGroup(pass.get(), 0, group_.get(), 1, &offset);
    wgpuComputePassEncoderDispatchWorkgroups(pass.get(), groups(columns), groups(rows), 1);
  }
  wgpuComputePassEncoderEnd(pass.get());
  submit(device_.queue(), std::move(encoder));
}

void Renderer::resize(std::uint32_t width, std::uint32_t height) {
  Target t;
  const WGPUDevice device = device_.get();
  const std::uint64_t pixels = std::uint64_t{width} * height;
  t.accumulation_buffer = create_buffer(device, "accumulation", pixels * (catchers_ ? 64 : 16),
                                        WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  t.output_texture = output_texture(device, width, height);
  if (options_.guides) {
    t.guide_buffer = create_buffer(device, "guides", pixels * GUIDE_BYTES,
                                   WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
  }
  t.row_bytes = row_bytes(width);
  t.readback_buffer = create_buffer(device, "readback", std::uint64_t{t.row_bytes} * height,
                                    WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  t.width = width;
  t.height = height;
  target_ = std::move(t);
  next_row_ = 0;  // the bands queued so far went to the old target
}

std::optional<Picture> Renderer::read_frame(Frame frame) {
  if (!target_) return std::nullopt;
  if (frame == Frame::Rendered) return read_picture(target_->output_texture.get());
  if (!filter_noise()) return std::nullopt;
  return read_picture(denoiser_->picture().get());
}

std::optional<std::vector<float>> Renderer::read_values(Values values) {
  if (!target_) return std::nullopt;
  switch (values) {
    case Values::Accumulation:
      return read_floats(target_->accumulation_buffer.get(), "accumulation readback");
    case Values::Denoised:
      if (!filter_noise()) return std::nullopt;
      return read_floats(denoiser_->denoised().get(), "denoised readback");
    case Values::Guides:
      if (!target_->guide_buffer) return std::nullopt;
      return read_floats(target_->guide_buffer.get(), "guides readback");
  }
  return std::nullopt;
}

// Copies a picture of the target's size through the readback buffer, dropping the padding
// that copies need at the end of every row.
std::optional<Picture> Renderer::read_picture(WGPUTexture picture) {
  const Target& t = *target_;
  CommandEncoder encoder =
      CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device_.get(), nullptr));
  WGPUTexelCopyTextureInfo source{picture, 0, {0, 0, 0}, WGPUTextureAspect_All};
  WGPUTexelCopyBufferInfo destination{{0, t.row_bytes, t.height}, t.readback_buffer.get()};
  WGPUExtent3D size{t.width, t.height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &source, &destination, &size);
  submit(device_.queue(), std::move(encoder));
  ReadbackRequest request = ReadbackRequest::start(device_.instance(), t.readback_buffer.get());
  wait();
  if (!request.wait()) return std::nullopt;

  const std::size_t mapped_size = std::size_t{t.row_bytes} * t.height;
  const auto* mapped = static_cast<const std::uint8_t*>(
      wgpuBufferGetConstMappedRange(t.readback_buffer.get(), 0, mapped_size));
  if (!mapped) return std::nullopt;
  Picture out{t.width, t.height, std::vector<std::uint8_t>(std::size_t{t.width} * t.height * 8)};
  const std::size_t row = std::size_t{t.width} * 8;
  for (std::uint32_t r = 0; r < t.height; ++r) {
    std::memcpy(out.pixels.data() + r * row, mapped + std::size_t{r} * t.row_bytes, row);
  }
  wgpuBufferUnmap(t.readback_buffer.get());
  return out;
}

// Copies a whole buffer into a new mappable one and reads it as floats.
std::optional<std::vector<float>> Renderer::read_floats(WGPUBuffer source, const char* name) {
  const std::uint64_t size = wgpuBufferGetSize(source);
  Buffer copy =
      create_buffer(device_.get(), name, size, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
  CommandEncoder encoder =
      CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device_.get(), nullptr));
  wgpuCommandEncoderCopyBufferToBuffer(encoder.get(), source, 0, copy.get(), 0, size);
  submit(device_.queue(), std::move(encoder));
  ReadbackRequest request = ReadbackRequest::start(device_.instance(), copy.get());
  wait();
  if (!request.wait()) return std::nullopt;

  const void* mapped = wgpuBufferGetConstMappedRange(copy.get(), 0, size);
  if (!mapped) return std::nullopt;
  std::vector<float> values(size / 4);
  std::memcpy(values.data(), mapped, values.size() * 4);
  wgpuBufferUnmap(copy.get());
  return values;
}

}  // namespace quorrin::gpu
