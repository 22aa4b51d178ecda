#include "render/run.h"

#include <fmt/core.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>

#include "base/bytes.h"
#include "base/half.h"
#include "base/phases.h"
#include "base/progress.h"
#include "gpu/renderer.h"
#include "protocol/list.h"
#include "render/options.h"
#include "render/output_file.h"
#include "render/picture_file.h"
#include "render/picture_formats.h"
#include "render/replay.h"
#include "render/report.h"

namespace quorrin::render {
namespace {

using Clock = Phases::Clock;

ExitStatus fail(ExitStatus status, const std::string& text) {
  fmt::print(stderr, "{}\n", text);
  return status;
}

// The whole file, or nothing with errno telling why. A recording may be hundreds of megabytes:
// it is read straight into a bulk list of the file's size where the size is known (no zeroing,
// huge pages, no regrowth), then whatever follows (a pipe, a file that grew).
std::optional<List<std::uint8_t>> read_file(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::nullopt;
  struct stat status {};
  List<std::uint8_t> bytes;
  if (fstat(fileno(file.get()), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    bytes.resize(static_cast<std::size_t>(status.st_size));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
  }
  std::uint8_t chunk[1 << 16];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get()))
    bytes.insert(bytes.end(), chunk, chunk + n);
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

// The view and settings the command line asks for, applied straight to the scene.
void apply_overrides(const Options& o, Scene& scene) {
  if (o.size) scene.apply(inbound::View{(*o.size)[0], (*o.size)[1]});
  Settings s = scene.settings();
  if (o.samples) s.samples = *o.samples;
  if (o.bounces) s.bounces = *o.bounces;
  if (o.brightest) s.brightest = *o.brightest;
  if (o.min_roughness) s.min_roughness = *o.min_roughness;
  if (o.detail) s.normal_maps = s.clearcoat = s.alpha = true;
  scene.apply(inbound::Settings{s});
}

// The picture as RGBA floats: the output texture where shadow catchers are composited into
// it, else the running mean.
std::optional<std::vector<float>> picture(gpu::Renderer& renderer, std::size_t pixels) {
  if (renderer.catchers()) {
    std::optional<gpu::Picture> frame = renderer.read_frame();
    if (!frame) return std::nullopt;
    std::vector<float> rgba = halves_to_floats(frame->pixels);
    rgba.resize(pixels * 4);
    return rgba;
  }
  std::optional<std::vector<float>> mean = renderer.read_values(gpu::Values::Accumulation);
  if (mean) mean->resize(pixels * 4);
  return mean;
}

// One guide (0 albedo, 1 normal) of every pixel as opaque RGBA, from the guides' floats.
std::vector<float> guide_picture(const std::vector<float>& guides, std::size_t pixels,
                                 std::size_t which) {
  std::vector<float> rgba(pixels * 4);
  const float* first = guides.data() + (which + 1) * pixels * 4;
  for (std::size_t i = 0; i < pixels; ++i) {
    std::copy_n(first + i * 4, 3, &rgba[i * 4]);
    rgba[i * 4 + 3] = 1.0f;
  }
  return rgba;
}

// The file behind an output option, created now; nothing without the option.
Result<std::optional<OutputFile>, std::string> create_output(
    const std::optional<std::string>& path) {
  if (!path) return std::optional<OutputFile>();
  auto file = OutputFile::create(*path);
  if (!file) return Failed{fmt::format("{}: {}", *path, file.error())};
  return std::optional<OutputFile>(std::move(*file));
}

}  // namespace

ExitStatus run(const Arguments& arguments) {
  const Options o = read_options(arguments);
  if (!o.input) return fail(ExitStatus::BadInput, "--render needs a file");
  const std::string& path = *o.input;

  // The device opens and the kernel compiles on a thread of their own while the recording is
  // read and decoded. Opening the device catches the library's standard error output for a
  // moment, so every failure below is printed only once the opening has ended.
  Report report;
  gpu::RendererOptions choices;
  choices.sky_sampling = !o.no_sky_sampling;
  choices.emitter_sampling = !o.no_emitter_sampling;
  choices.guides = o.denoise || o.albedo || o.normal;
  if (o.bands) choices.band_cap = *o.bands;
  std::future<Result<gpu::Renderer, std::string>> opening =
      std::async(std::launch::async | std::launch::deferred, [&report, choices] {
        const Clock::time_point start = Clock::now();
        auto created = gpu::Renderer::create(choices);
        report.device_ms = Phases::since(start);
        return created;
      });
  auto fail_opened = [&](ExitStatus status, const std::string& text) {
    opening.wait();
    return fail(status, text);
  };

  Phases phases;
  errno = 0;
  std::optional<List<std::uint8_t>> recording =
      phases.time("read", [&] { return read_file(path); });
  if (!recording)
    return fail_opened(ExitStatus::BadInput,
                       fmt::format("{}: {}", path, std::strerror(errno ? errno : EIO)));

  Scene scene;
  auto applied = phases.time("decode", [&] { return replay(*recording, scene); });
  recording = std::nullopt;  // the scene holds what it needs
  if (!applied)
    return fail_opened(ExitStatus::BadInput, fmt::format("{}: {}", path, applied.error()));
  if (o.size && ((*o.size)[0] == 0 || (*o.size)[1] == 0)) {
    return fail_opened(ExitStatus::BadInput,
                       fmt::format("--size {}: the width and the height must be at least 1",
                                   *option_value(arguments, "--size")));
  }
  apply_overrides(o, scene);
  if (!scene.camera_known() || !scene.view_known())
    return fail_opened(ExitStatus::BadInput, fmt::format("{}: no camera or view", path));
  // The output files exist before the renderer is used, so that a bad path fails at once.
  auto raw_file = create_output(o.raw);
  if (!raw_file) return fail_opened(ExitStatus::RenderFailure, raw_file.error());
  auto out_file = create_output(o.out);
  if (!out_file) return fail_opened(ExitStatus::RenderFailure, out_file.error());
  auto noisy_file = create_output(o.noisy);
  if (!noisy_file) return fail_opened(ExitStatus::RenderFailure, noisy_file.error());
  auto albedo_file = create_output(o.albedo);
  if (!albedo_file) return fail_opened(ExitStatus::RenderFailure, albedo_file.error());
  auto normal_file = create_output(o.normal);
  if (!normal_file) return fail_opened(ExitStatus::RenderFailure, normal_file.error());

  report.world = path;
  report.width = scene.view_width();
  report.height = scene.view_height();
  report.messages = *applied;
  Clock::time_point start = Clock::now();
  auto created = opening.get();
  phases.add("device wait", Phases::since(start));
  if (!created) {
    gpu::print_error(created.error());
    return ExitStatus::NoRenderer;
  }
  gpu::Renderer& renderer = *created;
  if (o.pace) renderer.set_sample_ms(*o.pace);
  report.adapter = renderer.description();

  start = Clock::now();
  renderer.sync(scene);
  const Clock::time_point synced = Clock::now();
  renderer.wait();
  report.sync_ms = Phases::since(start);
  const Phases renderer_phases = renderer.phases();
  for (const auto& [name, ms] : renderer_phases.list()) phases.add(name, ms);
  phases.add("upload wait", Phases::since(synced));
  if (std::optional<std::string> failure = renderer.failure()) {  // a scene too large, for one
    return fail(ExitStatus::RenderFailure, fmt::format("GPU error: {}", *failure));
  }

  start = Clock::now();
  Progress progress;
  while (renderer.accumulated() < scene.settings().samples) {
    // The first pass alone, so that the report tells when the first sample was done (on a
    // software GPU that includes compiling the kernel's variant).
    const std::uint32_t budget = renderer.accumulated() == 0 ? 1 : 8;
    if (renderer.render(scene, budget) == 0) break;
    renderer.wait();
    if (renderer.accumulated() == 1) phases.add("first sample", Phases::since(start));
    if (std::optional<std::string> failure = renderer.failure()) {
      progress.finish();
      return fail(ExitStatus::RenderFailure, fmt::format("GPU error: {}", *failure));
    }
    progress.update(renderer.accumulated(), scene.settings().samples, Phases::since(start) / 1000);
  }
  progress.finish();
  const double render_ms = Phases::since(start);

  const std::size_t pixels = std::size_t{scene.view_width()} * scene.view_height();
  std::optional<std::vector<float>> rgba = picture(renderer, pixels);
  if (!rgba) return fail(ExitStatus::RenderFailure, "no picture");
  report.samples = renderer.accumulated();
  report.ms_per_sample = render_ms / std::max(renderer.accumulated(), 1u);

  if (o.raw) {
    std::optional<std::vector<float>> raw = renderer.read_values(gpu::Values::Accumulation);
    if (!raw) return fail(ExitStatus::RenderFailure, "no picture");
    if (auto error = (*raw_file)->write(bytes_of(*raw)))
      return fail(ExitStatus::RenderFailure, fmt::format("{}: {}", *o.raw, *error));
  }
  // The denoised picture is premultiplied whether or not shadow catchers are composited in it.
  auto write = [&](const std::string& path, OutputFile& file, std::vector<float> pixels_rgba,
                   bool premultiplied) -> std::optional<std::string> {
    const Rendered rendered{scene.view_width(), scene.view_height(), std::move(pixels_rgba),
                            premultiplied, scene.settings().transparent_backdrop};
    auto encoded = encode(rendered, format_of(path), o.backdrop);
    if (!encoded) return fmt::format("{}: {}", path, encoded.error());
    if (auto error = file.write(*encoded)) return fmt::format("{}: {}", path, *error);
    return std::nullopt;
  };
  if (o.noisy) {
    if (auto error = write(*o.noisy, **noisy_file, *rgba, !renderer.catchers()))
      return fail(ExitStatus::RenderFailure, *error);
  }
  if (o.albedo || o.normal) {
    std::optional<std::vector<float>> guides = renderer.read_values(gpu::Values::Guides);
    if (!guides) return fail(ExitStatus::RenderFailure, "no picture");
    const std::pair<const std::optional<std::string>*, std::optional<OutputFile>*> files[] = {
        {&o.albedo, &*albedo_file}, {&o.normal, &*normal_file}};
    for (std::size_t which = 0; which < 2; ++which) {
      const auto [path, file] = files[which];
      if (!*path) continue;
      if (auto error = write(**path, **file, guide_picture(*guides, pixels, which), true))
        return fail(ExitStatus::RenderFailure, *error);
    }
  }
  if (o.out) {
    std::optional<std::vector<float>> denoised;
    if (o.denoise) {
      denoised = renderer.read_values(gpu::Values::Denoised);
      if (std::optional<std::string> failure = renderer.failure())
        return fail(ExitStatus::RenderFailure, fmt::format("GPU error: {}", *failure));
      if (!denoised) return fail(ExitStatus::RenderFailure, "no picture");
    }
    auto error = denoised ? write(*o.out, **out_file, std::move(*denoised), true)
                          : write(*o.out, **out_file, std::move(*rgba), !renderer.catchers());
    if (error) return fail(ExitStatus::RenderFailure, *error);
    report.out = *o.out;
  }
  report.phases = std::move(phases);
  fmt::print("{}\n", report_line(report));
  return ExitStatus::Normal;
}

}  // namespace quorrin::render
