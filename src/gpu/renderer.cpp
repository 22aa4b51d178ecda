#include "gpu/renderer.h"

#include "gpu/helpers.h"

namespace quorrin::gpu {

using upload::CAMERA_STRIDE;

Result<Renderer, std::string> Renderer::create(const RendererOptions& options) {
  Phases created;
  auto opened = created.time("device", [] { return Device::open(); });
  if (!opened) return Failed{std::move(opened).error()};
  auto kernel = created.time("kernel", [&] { return Kernel::create(*opened); });
  if (!kernel) return Failed{std::move(kernel).error()};
  // Placeholders where the scene has nothing yet.
  GpuScene scene = GpuScene::create(*opened, {options.sky_sampling, options.emitter_sampling,
                                              options.layer_cap, options.binding_cap});
  Renderer r(std::move(*opened), options, std::move(*kernel), std::move(scene));
  const WGPUDevice device = r.device_.get();
  r.sampler_ = create_linear_sampler(device);
  r.camera_buffer_ = create_buffer(device, "camera", CAMERA_STRIDE * MAX_PASSES,
                                   WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
  r.description_ = describe(r.device_.adapter());
  r.created_ = std::move(created);
  return r;
}

Phases Renderer::phases() const {
  Phases all = created_;
  for (const auto& [name, ms] : scene_.phases().list()) all.add(name, ms);
  return all;
}

void Renderer::sync(Scene& scene) {
  const Changes changed = scene.changes;
  scene.changes.clear();
  const bool had_catchers = scene_.features().catchers;
  if (!scene_.update(device_, scene, changed)) return;
  // Catchers need an accumulation four times larger: a new target.
  const bool catchers_changed = scene_.features().catchers != had_catchers;
  if ((changed.view_size || catchers_changed) && scene.view_known())
    resize(scene.view_width(), scene.view_height());

  Changes resources = changed;
  resources.restart = false;
  if (resources.any()) group_ = BindGroup();  // the next pass binds the new resources
  if (changed.restart) {
    accumulated_ = 0;
    next_row_ = 0;  // the unfinished pass belongs to the old picture
  }
}

void Renderer::resize(std::uint32_t width, std::uint32_t height) {
  target_ = Target::create(device_, width, height, scene_.features().catchers, options_.guides);
  next_row_ = 0;  // the bands queued so far went to the old target
}

Switches Renderer::switches(const Scene& scene) const {
  const Settings& settings = scene.settings();
  const upload::Features& features = scene_.features();
  return {.see_through = features.see_through && settings.alpha,
          .clearcoat = features.clearcoat && settings.clearcoat,
          .normal_maps = features.normal_maps && settings.normal_maps,
          .catchers = features.catchers,
          .counters = options_.counters,
          .walk_twice = walk_twice_,
          .guides = options_.guides,
          .vertex_colours = features.vertex_colours,
          .lens = scene.has_lens()};
}

WGPUBindGroup Renderer::bind_group() {
  if (group_) return group_.get();
  if (!target_) return nullptr;
  const Texture& map_texture = scene_.maps();
  TextureView output = create_view(target_->output());
  TextureView maps =
      create_view(map_texture, WGPUTextureFormat_RGBA8Unorm, WGPUTextureViewDimension_2DArray);
  TextureView colour_maps =
      create_view(map_texture, WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureViewDimension_2DArray);
  TextureView sky = create_view(scene_.sky().texture);
  WGPUBindGroupEntry sampler{};
  sampler.binding = upload::BINDING_SAMPLER;
  sampler.sampler = sampler_.get();
  std::vector<WGPUBindGroupEntry> entries = {
      bind_buffer(upload::BINDING_CAMERA, camera_buffer_, sizeof(upload::GpuCamera)),
      bind_buffer(upload::BINDING_INSTANCES, scene_.instances()),
      bind_buffer(upload::BINDING_MATERIALS, scene_.materials()),
      bind_buffer(upload::BINDING_LIGHTS, scene_.lights()),
      bind_buffer(upload::BINDING_VERTICES, scene_.vertices()),
      bind_buffer(upload::BINDING_ACCUM, target_->accumulation()),
      bind_view(upload::BINDING_OUTPUT, output),
      bind_view(upload::BINDING_MAPS, maps),
      bind_view(upload::BINDING_COLOUR_MAPS, colour_maps),
      sampler,
      bind_view(upload::BINDING_SKY, sky),
      bind_buffer(upload::BINDING_SKY_CELLS, scene_.sky().cells),
      bind_buffer(upload::BINDING_NODES, scene_.nodes()),
      bind_buffer(upload::BINDING_TRIS, scene_.triangles()),
  };
  // Passes of a renderer that keeps guides use only the guides' kernel, and write them.
  if (options_.guides) entries.push_back(bind_buffer(upload::BINDING_GUIDES, target_->guides()));
  group_ = create_bind_group(device_.get(), "trace",
                             kernel_.bind_group_layout(device_, options_.guides), entries);
  return group_.get();
}

bool Renderer::filter_noise() {
  if (!target_ || !target_->guides() || accumulated_ == 0 || pass_underway()) return false;
  if (!denoiser_) {
    auto created = Denoiser::create(device_);
    if (!created) {
      device_.failure_record()->record(created.error());
      return false;
    }
    denoiser_.emplace(std::move(*created));
  }
  denoiser_->run(device_, target_->guides().get(), target_->width(), target_->height(),
                 accumulated_);
  return true;
}

std::optional<Picture> Renderer::read_frame(Frame frame) {
  if (!target_) return std::nullopt;
  if (frame == Frame::Rendered) return target_->read_picture(device_, target_->output().get());
  if (!filter_noise()) return std::nullopt;
  return target_->read_picture(device_, denoiser_->picture().get());
}

std::optional<std::vector<float>> Renderer::read_values(Values values) {
  if (!target_) return std::nullopt;
  switch (values) {
    case Values::Accumulation:
      return read_floats(device_, target_->accumulation().get(), "accumulation readback");
    case Values::Denoised:
      if (!filter_noise()) return std::nullopt;
      return read_floats(device_, denoiser_->denoised().get(), "denoised readback");
    case Values::Guides:
      if (!target_->guides()) return std::nullopt;
      return read_floats(device_, target_->guides().get(), "guides readback");
  }
  return std::nullopt;
}

}  // namespace quorrin::gpu
