// The denoiser against a converged reference: relative RMSE and mean of the raw picture at 8,
// 32 and 128 samples per pixel and of the denoised one at 8 and 32, on the bench mode's scene
// and on a textured variant of it; then the filter's time against one sample pass (median
// of several, each waited for).
//
//   gpu_denoise_bench [--scene bench|textured] [--size WxH] [--reference PATH]
//                     [--reference-samples N] [--pictures PATH.png] [--timing]
//
// The reference (4096 samples unless told) is read from PATH (PFM, or EXR by its extension)
// when it exists, else rendered and written there. Where the error of raw 8 and denoised 8
// lies follows the table, by region of the picture (see `region_of`), and the error that the
// 8 samples' own albedo brings (see `with_sampled_albedo`). --pictures writes raw
// 8, denoised 8 and the reference side by side, tone-mapped. --timing skips the reference and
// the table and times only, at any size.
#include <fmt/core.h>
#include <tinyexr.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "base/arguments.h"
#include "base/progress.h"
#include "bench/test_scene.h"
#include "gpu/renderer.h"
#include "render/picture_file.h"
#include "render/picture_formats.h"
#include "upload/records.h"

namespace quorrin {
namespace {

using Clock = std::chrono::steady_clock;
using Rgba = std::vector<float>;  // premultiplied, four floats a pixel, top row first

// The bench scene's ground with uvs, so that it can carry a map.
Mesh ground_with_uvs() {
  Mesh ground;
  ground.positions = {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1};
  ground.normals.emplace(List<float>{0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0});
  ground.uvs.emplace(List<float>{0, 0, 1, 0, 1, 1, 0, 1});
  ground.indices = {0, 2, 1, 0, 3, 2};
  return ground;
}

// Tiles of two colours with a thin dark grout: edges of albedo everywhere.
Texture tiles(std::array<std::uint8_t, 3> a, std::array<std::uint8_t, 3> b, std::uint32_t tile) {
  Texture t;
  t.width = t.height = 256;
  for (std::uint32_t y = 0; y < t.height; ++y) {
    for (std::uint32_t x = 0; x < t.width; ++x) {
      const bool grout = x % tile < 2 || y % tile < 2;
      const auto& c = (x / tile + y / tile) % 2 ? a : b;
      const std::uint8_t k = grout ? 40 : 255;
      t.texels.insert(t.texels.end(), {std::uint8_t(c[0] * k / 255), std::uint8_t(c[1] * k / 255),
                                       std::uint8_t(c[2] * k / 255), 255});
    }
  }
  return t;
}

// The bench scene with maps on the ground and on the spheres.
std::vector<Inbound> textured_scene(const bench::SceneOptions& o) {
  std::vector<Inbound> messages = bench::test_scene(o);
  messages.push_back(inbound::Mesh{0, ground_with_uvs()});
  messages.push_back(inbound::Texture{10, tiles({200, 190, 170}, {90, 80, 70}, 32)});
  messages.push_back(inbound::Texture{11, tiles({230, 60, 40}, {240, 220, 120}, 16)});
  auto mapped = [](std::uint32_t texture, float repeat, float roughness, float metalness) {
    Material m;
    m.maps[SLOT_BASE].texture = texture;
    m.maps[SLOT_BASE].transform = {repeat, 0, 0, 0, repeat, 0};
    m.params = {roughness, metalness, 0, 1.5f};
    return m;
  };
  messages.push_back(inbound::Material{0, mapped(10, 20, 0.8f, 0)});
  messages.push_back(inbound::Material{1, mapped(11, 4, 0.4f, 0)});
  messages.push_back(inbound::Material{2, mapped(11, 2, 0.25f, 1)});
  return messages;
}

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Rgba mean_picture(gpu::Renderer& r, std::size_t pixels) {
  Rgba rgba = r.read_values(gpu::Values::Accumulation).value_or(Rgba());
  rgba.resize(pixels * 4);
  return rgba;
}

// Renders until `samples` are in the picture; false on a GPU failure.
bool render_to(gpu::Renderer& r, const Scene& scene, std::uint32_t samples, Progress* progress) {
  while (r.accumulated() < samples) {
    const bool queued = r.render(scene, std::min(samples - r.accumulated(), 8u)) > 0;
    r.wait();
    if (std::optional<std::string> failure = r.failure(); failure || !queued) {
      fmt::print(stderr, "GPU error: {}\n", failure.value_or("the renderer queued no pass"));
      return false;
    }
    if (progress) progress->update(r.accumulated(), samples, 0);
  }
  return true;
}

std::optional<Rgba> read_pfm(const std::string& path, std::uint32_t width, std::uint32_t height) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string magic, scale;
  std::uint32_t w = 0, h = 0;
  file >> magic >> w >> h >> scale;
  file.get();
  if (magic != "PF" || w != width || h != height) return std::nullopt;
  std::vector<float> rgb(std::size_t{w} * h * 3);
  file.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size() * 4));
  if (!file) return std::nullopt;
  Rgba rgba(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {  // the file's rows go bottom first
    for (std::uint32_t x = 0; x < w; ++x) {
      const float* p = &rgb[(std::size_t{h - 1 - y} * w + x) * 3];
      std::copy_n(p, 3, &rgba[(std::size_t{y} * w + x) * 4]);
      rgba[(std::size_t{y} * w + x) * 4 + 3] = 1;
    }
  }
  return rgba;
}

// A reference the bench mode wrote (--samples 4096 --out PATH.exr) serves as well.
std::optional<Rgba> read_exr(const std::string& path, std::uint32_t width, std::uint32_t height) {
  float* rgba = nullptr;
  int w = 0, h = 0;
  const char* error = nullptr;
  if (LoadEXR(&rgba, &w, &h, path.c_str(), &error) != TINYEXR_SUCCESS) {
    if (error) FreeEXRErrorMessage(error);
    return std::nullopt;
  }
  Rgba pixels(rgba, rgba + std::size_t(w) * h * 4);
  std::free(rgba);
  if (std::uint32_t(w) != width || std::uint32_t(h) != height) return std::nullopt;
  return pixels;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

struct Error {
  double relative_rmse = 0;  // sqrt of the mean of (x - r)^2 / (r^2 + 0.01) over channels
  double rmse = 0;
  double mean_ratio = 0;  // mean of x over mean of r
};

Error error_of(const Rgba& x, const Rgba& reference) {
  double relative = 0, squares = 0, sum = 0, reference_sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = x[i] - reference[i];
    relative += d * d / (reference[i] * reference[i] + 0.01);
    squares += d * d;
    sum += x[i];
    reference_sum += reference[i];
    ++n;
  }
  return {std::sqrt(relative / n), std::sqrt(squares / n), sum / reference_sum};
}

// Regions of the picture told apart by the guides at 8 samples, for where the error lies.
enum Region { BACKDROP, EDGE, SURFACE, REGIONS };
constexpr const char* REGION_NAMES[REGIONS] = {"backdrop", "edges", "surfaces"};

// Backdrop: no surface (sky, lamps, catchers); edges: the pixel's samples met surfaces of
// different normals, or its distance jumps by a tenth to a neighbour; surfaces: the rest.
std::vector<Region> regions_of(const Rgba& guides, std::uint32_t width, std::uint32_t height) {
  const std::size_t pixels = std::size_t{width} * height;
  auto normal = [&](std::size_t i) { return &guides[(2 * pixels + i) * 4]; };
  std::vector<Region> regions(pixels, SURFACE);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = std::size_t{y} * width + x;
      const float* n = normal(i);
      const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      if (length < 1e-3f) {
        regions[i] = BACKDROP;
        continue;
      }
      bool jump = length < 0.97f;
      if (x + 1 < width) jump = jump || std::abs(normal(i + 1)[3] - n[3]) > 0.1f * n[3];
      if (x > 0) jump = jump || std::abs(normal(i - 1)[3] - n[3]) > 0.1f * n[3];
      if (y + 1 < height) jump = jump || std::abs(normal(i + width)[3] - n[3]) > 0.1f * n[3];
      if (y > 0) jump = jump || std::abs(normal(i - width)[3] - n[3]) > 0.1f * n[3];
      if (jump) regions[i] = EDGE;
    }
  }
  return regions;
}

// Per region: its pixels, its share of the picture's relative squared error, and the relative
// RMSE within it.
void print_regions(const std::string& name, const Rgba& x, const Rgba& reference,
                   const std::vector<Region>& regions) {
  std::array<double, REGIONS> squares{};
  std::array<std::size_t, REGIONS> count{};
  double total = 0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    double e = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const double d = x[i * 4 + c] - reference[i * 4 + c];
      e += d * d / (reference[i * 4 + c] * reference[i * 4 + c] + 0.01);
    }
    squares[regions[i]] += e;
    count[regions[i]] += 1;
    total += e;
  }
  fmt::print("{:<12}", name);
  for (int k = 0; k < REGIONS; ++k) {
    const double within = count[k] ? std::sqrt(squares[k] / (3.0 * double(count[k]))) : 0.0;
    fmt::print(" {} {:>5.1f}% ({:.4f})", REGION_NAMES[k], 100 * squares[k] / total, within);
  }
  fmt::print("\n");
}

// The reference with each surface pixel's albedo at 8 samples put in place of its converged
// albedo (taken at 128 samples): where a texture is finer than a pixel its 8 samples' mean
// albedo is itself noisy, and a filter that keeps texture sharp multiplies exactly that back.
// Its error is a floor under any such filter's.
Rgba with_sampled_albedo(const Rgba& reference, const Rgba& guides_8, const Rgba& guides_128,
                         const std::vector<Region>& regions) {
  constexpr float ALBEDO_FLOOR = 0.02f;  // as the filter divides
  const std::size_t albedo = regions.size() * 4;  // the albedo guide's first float
  Rgba x = reference;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (regions[i] == BACKDROP) continue;
    for (std::size_t c = 0; c < 3; ++c) {
      x[i * 4 + c] *= std::max(guides_8[albedo + i * 4 + c], ALBEDO_FLOOR) /
                      std::max(guides_128[albedo + i * 4 + c], ALBEDO_FLOOR);
    }
  }
  return x;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Raw 8, denoised 8 and the reference side by side, 4 pixels apart, tone-mapped.
bool write_side_by_side(const std::string& path, const std::vector<const Rgba*>& pictures,
                        std::uint32_t width, std::uint32_t height) {
  constexpr std::uint32_t GAP = 4;
  const std::uint32_t total = width * 3 + GAP * 2;
  Rgba joined(std::size_t{total} * height * 4, 1.0f);
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    for (std::uint32_t y = 0; y < height; ++y) {
      std::copy_n(&(*pictures[k])[std::size_t{y} * width * 4], width * 4,
                  &joined[(std::size_t{y} * total + k * (width + GAP)) * 4]);
    }
  }
  auto bytes = render::encode({total, height, std::move(joined)}, render::Format::Png, {});
  return bytes && write_file(path, *bytes);
}

// The pictures of one progressive run with the guides kept against the reference, and where
// the error lies; --pictures written. A status on failure.
std::optional<int> print_table(const Arguments& arguments, gpu::Renderer& r, const Scene& scene,
                               const Rgba& reference, std::uint32_t width, std::uint32_t height) {
  const std::size_t pixels = std::size_t{width} * height;
  struct Row {
    std::string name;
    Rgba picture;
  };
  std::vector<Row> rows;
  Rgba guides, guides_128;
  for (std::uint32_t samples : {8u, 32u, 128u}) {
    if (!render_to(r, scene, samples, nullptr)) return 4;
    rows.push_back({fmt::format("raw {}", samples), mean_picture(r, pixels)});
    if (samples < 128)
      rows.push_back({fmt::format("denoised {}", samples),
                      r.read_values(gpu::Values::Denoised).value_or(Rgba())});
    if (samples == 8) guides = r.read_values(gpu::Values::Guides).value_or(Rgba());
    if (samples == 128) guides_128 = r.read_values(gpu::Values::Guides).value_or(Rgba());
  }
  fmt::print("{:<12} {:>9} {:>9} {:>7}\n", "picture", "rel RMSE", "RMSE", "mean");
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.name.size() < b.name.size(); });
  for (const Row& row : rows) {
    if (row.picture.size() != reference.size()) {
      fmt::print(stderr, "{}: the picture could not be read back\n", row.name);
      return 4;
    }
    const Error e = error_of(row.picture, reference);
    fmt::print("{:<12} {:>9.4f} {:>9.4f} {:>+6.2f}%\n", row.name, e.relative_rmse, e.rmse,
               (e.mean_ratio - 1) * 100);
  }
  const Row& raw8 = rows[0];
  const Row& denoised8 = *std::find_if(rows.begin(), rows.end(),
                                       [](const Row& row) { return row.name == "denoised 8"; });
  if (guides.size() != pixels * upload::GUIDE_BYTES / sizeof(float) ||
      guides_128.size() != guides.size()) {
    fmt::print(stderr, "the guides could not be read back\n");
    return 4;
  }
  const std::vector<Region> regions = regions_of(guides, width, height);
  fmt::print("where the error lies: share of the squared error (relative RMSE within)\n");
  print_regions(raw8.name, raw8.picture, reference, regions);
  print_regions(denoised8.name, denoised8.picture, reference, regions);
  fmt::print("the 8 samples' albedo alone, all else converged: rel RMSE {:.4f}\n",
             error_of(with_sampled_albedo(reference, guides, guides_128, regions), reference)
                 .relative_rmse);

  if (auto path = option_value(arguments, "--pictures")) {
    if (!write_side_by_side(std::string(*path), {&raw8.picture, &denoised8.picture, &reference},
                            width, height)) {
      fmt::print(stderr, "{}: cannot be written\n", *path);
      return 4;
    }
  }
  return std::nullopt;
}

// The filter against one sample pass, with and without the guides, each waited for.
void print_timing(gpu::Renderer& r, const Scene& scene, gpu::Renderer& plain,
                  const Scene& plain_scene) {
  render_to(r, scene, 1, nullptr);  // compiles the variants outside the timing
  render_to(plain, plain_scene, 1, nullptr);
  r.filter_noise();
  r.wait();
  if (auto failure = r.failure()) fmt::print(stderr, "GPU error: {}\n", *failure);
  constexpr int REPEATS = 7;
  auto time = [&](auto step) {
    std::vector<double> ms;
    for (int k = 0; k < REPEATS; ++k) {
      const Clock::time_point start = Clock::now();
      step();
      ms.push_back(milliseconds_since(start));
    }
    return median(ms);
  };
  const double filter_ms = time([&] {
    r.filter_noise();
    r.wait();
  });
  const double pass_ms = time([&] {
    r.render(scene, 1);
    r.wait();
  });
  const double plain_ms = time([&] {
    plain.render(plain_scene, 1);
    plain.wait();
  });
  fmt::print("filter       {:.2f} ms\n", filter_ms);
  fmt::print("sample pass  {:.2f} ms with the guides, {:.2f} ms without\n", pass_ms, plain_ms);
  fmt::print("filter/pass  {:.2f}\n", filter_ms / pass_ms);
}

int run(const Arguments& arguments) {
  const std::string which(option_value(arguments, "--scene").value_or("bench"));
  bench::SceneOptions options;
  options.width = 256;
  options.height = 144;
  if (auto size = option_value(arguments, "--size");
      size && size->find('x') != std::string_view::npos) {
    options.width = parse_u32(size->substr(0, size->find('x'))).value_or(256);
    options.height = parse_u32(size->substr(size->find('x') + 1)).value_or(144);
  }
  const bool timing_only = has_option(arguments, "--timing");
  const std::uint32_t reference_samples =
      parse_u32(option_value(arguments, "--reference-samples").value_or("")).value_or(4096);
  const std::string reference_path(
      option_value(arguments, "--reference")
          .value_or(
              fmt::format("denoise_reference_{}_{}x{}.pfm", which, options.width, options.height)));
  const std::size_t pixels = std::size_t{options.width} * options.height;
  auto scene_with = [&](std::uint32_t samples) {
    bench::SceneOptions o = options;
    o.samples = samples;
    Scene scene;
    for (Inbound& m : which == "textured" ? textured_scene(o) : bench::test_scene(o))
      scene.apply(std::move(m));
    return scene;
  };

  auto created = gpu::Renderer::create();
  if (!created) {
    gpu::print_error(created.error());
    return 2;
  }
  gpu::Renderer plain = std::move(*created);
  auto with_guides = gpu::Renderer::create({.guides = true});
  if (!with_guides) return 2;
  gpu::Renderer& r = *with_guides;
  fmt::print("scene {} {}x{}\n", which, options.width, options.height);

  if (!timing_only) {
    // The reference, rendered once and kept.
    std::optional<Rgba> reference = render::format_of(reference_path) == render::Format::Exr
                                        ? read_exr(reference_path, options.width, options.height)
                                        : read_pfm(reference_path, options.width, options.height);
    if (!reference) {
      Scene scene = scene_with(reference_samples);
      plain.sync(scene);
      Progress progress;
      if (!render_to(plain, scene, reference_samples, &progress)) return 4;
      progress.finish();
      reference = mean_picture(plain, pixels);
      auto bytes = render::encode({options.width, options.height, *reference},
                                  render::format_of(reference_path), {});
      if (!bytes || !write_file(reference_path, *bytes)) {
        fmt::print(stderr, "{}: cannot be written\n", reference_path);
        return 4;
      }
    }
    fmt::print("reference {} spp ({})\n", reference_samples, reference_path);
    Scene scene = scene_with(1u << 16);
    r.sync(scene);
    if (auto status = print_table(arguments, r, scene, *reference, options.width, options.height))
      return *status;
  }

  Scene scene = scene_with(1u << 16);
  r.sync(scene);
  Scene plain_scene = scene_with(1u << 16);
  plain.sync(plain_scene);
  print_timing(r, scene, plain, plain_scene);
  return 0;
}

}  // namespace
}  // namespace quorrin

int main(int argc, char** argv) { return quorrin::run(quorrin::Arguments(argv, argv + argc)); }
