#include "bench/run.h"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "base/half.h"
#include "base/progress.h"
#include "bench/counts.h"
#include "bench/options.h"
#include "bench/split.h"
#include "bench/tone.h"
#include "gpu/renderer.h"
#include "render/output_file.h"
#include "render/picture_formats.h"

namespace quorrin::bench {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A binary PPM, unless the path asks for PNG or EXR; alpha is ignored.
Result<std::vector<std::uint8_t>, std::string> picture_bytes(const gpu::Picture& frame,
                                                             render::Format format) {
  if (format == render::Format::Pfm) return ppm_bytes(frame.width, frame.height, frame.pixels);
  render::Rendered rendered{frame.width, frame.height, halves_to_floats(frame.pixels)};
  for (std::size_t i = 3; i < rendered.rgba.size(); i += 4) rendered.rgba[i] = 1.0f;
  return render::encode(rendered, format, {});
}

// The timed part ends at the time limit or at its sample target, whichever comes first.
void show_progress(Progress& progress, std::uint64_t done, std::optional<std::uint64_t> target,
                   double seconds, double elapsed) {
  double left = seconds - elapsed;
  if (target && done > 0 && done <= *target) {
    left =
        std::min(left, elapsed / static_cast<double>(done) * static_cast<double>(*target - done));
  }
  progress.update(done, target, elapsed, left);
}

}  // namespace

ExitStatus run(const Arguments& arguments) {
  const Options o = read_options(arguments);
  if (o.scene.width == 0 || o.scene.height == 0) {
    fmt::print(stderr, "--size {}x{}: the width and the height must be at least 1\n", o.scene.width,
               o.scene.height);
    return ExitStatus::BadInput;
  }
  if (o.scene.segments < 2) {
    fmt::print(stderr, "--segments {}: the sphere needs at least 2 segments\n", o.scene.segments);
    return ExitStatus::BadInput;
  }

  // The picture's file exists before the device is opened, so that a bad path fails at once.
  std::optional<render::OutputFile> out_file;
  if (o.out) {
    auto file = render::OutputFile::create(*o.out);
    if (!file) {
      fmt::print(stderr, "{}: {}\n", *o.out, file.error());
      return ExitStatus::RenderFailure;
    }
    out_file.emplace(std::move(*file));
  }

  Clock::time_point start = Clock::now();
  auto created =
      gpu::Renderer::create({.sky_sampling = !o.no_sky_sampling, .counters = o.counters});
  if (!created) {
    gpu::print_error(created.error());
    return ExitStatus::NoRenderer;
  }
  gpu::Renderer& renderer = *created;
  Scene scene;
  for (Inbound& message : test_scene(o.scene)) scene.apply(std::move(message));

  renderer.sync(scene);
  renderer.render(scene, 1);
  renderer.wait();
  if (std::optional<std::string> failure = renderer.failure()) {  // a scene too large, for one
    fmt::print(stderr, "GPU error: {}\n", *failure);
    return ExitStatus::RenderFailure;
  }
  const std::uint64_t triangles = std::uint64_t{o.scene.segments} * o.scene.segments * 100 + 2;
  fmt::print("adapter      {}\n", renderer.description());
  fmt::print("scene        {} triangles (instanced), {}x{}, {} bounces\n", triangles, o.scene.width,
             o.scene.height, o.scene.bounces);
  fmt::print("first sample {:.0f} ms after start (device, upload, BLAS/TLAS, pipeline)\n",
             seconds_since(start) * 1000);

  // As many samples as fit into the time limit, up to 8 per call, each call waited for.
  const std::uint32_t first = renderer.accumulated();
  std::optional<std::uint64_t> target;  // none when only the time limit ends the timed part
  if (o.scene.samples != std::numeric_limits<std::uint32_t>::max()) {
    target = o.scene.samples - std::min(first, o.scene.samples);
  }
  start = Clock::now();
  const double cpu_start = cpu_seconds();
  Progress progress;
  while (seconds_since(start) < o.seconds && renderer.accumulated() < o.scene.samples) {
    renderer.render(scene, std::min(o.scene.samples - renderer.accumulated(), 8u));
    renderer.wait();
    if (std::optional<std::string> failure = renderer.failure()) {
      progress.finish();
      fmt::print(stderr, "GPU error: {}\n", *failure);
      return ExitStatus::RenderFailure;
    }
    show_progress(progress, renderer.accumulated() - first, target, o.seconds,
                  seconds_since(start));
  }
  progress.finish();
  const std::uint32_t n = renderer.accumulated() - first;
  const Spent normal{seconds_since(start), cpu_seconds() - cpu_start};
  const auto t = static_cast<float>(normal.wall);
  const float ms_per_sample = t * 1000.0f / static_cast<float>(n);
  const float paths = static_cast<float>(o.scene.width) * static_cast<float>(o.scene.height);
  fmt::print("samples      {} spp in {:.1f} s\n", n, t);
  fmt::print("per sample   {:.2f} ms  ({:.0f} spp/s, {:.0f} Mpaths/s)\n", ms_per_sample,
             1000.0f / ms_per_sample, paths / ms_per_sample / 1000.0f);

  std::optional<Counts> counts;
  if (o.counters) {
    counts = read_counts(renderer, std::size_t{o.scene.width} * o.scene.height);
    if (counts) print_counts(*counts, paths / ms_per_sample / 1000.0f);
  }
  if (o.split) {
    std::optional<Spent> twice = walk_twice(renderer, scene, first, n);
    if (!twice) {
      fmt::print(stderr, "GPU error: {}\n", renderer.failure().value_or("walk-twice kernel"));
      return ExitStatus::RenderFailure;
    }
    print_split(normal, *twice, n, paths, counts);
  }

  start = Clock::now();
  std::optional<gpu::Picture> frame = renderer.read_frame();
  fmt::print("readback     {:.1f} ms\n", seconds_since(start) * 1000);
  if (o.out && frame) {
    auto bytes = picture_bytes(*frame, render::format_of(*o.out));
    std::optional<std::string> error = bytes ? out_file->write(*bytes) : bytes.error();
    if (error) {
      fmt::print(stderr, "{}: {}\n", *o.out, *error);
      return ExitStatus::RenderFailure;
    }
    fmt::print("picture      {}\n", *o.out);
  }
  return ExitStatus::Normal;
}

}  // namespace quorrin::bench
