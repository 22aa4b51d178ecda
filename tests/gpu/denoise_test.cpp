// The denoiser: the guides leave the passes' pictures alone, the filter keeps texture, edges
// and alpha, and leaves a converged picture converged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "gpu/denoiser.h"
#include "gpu/inspection.h"
#include "gpu/helpers.h"
#include "support/harness.h"
#include "support/scenes.h"

namespace quorrin::test {
namespace {

gpu::Renderer renderer_keeping_guides(bool guides) {
  auto created = gpu::Renderer::create({.guides = guides});
  EXPECT_TRUE(created) << created.error();
  return std::move(*created);
}

// The square [-1, 1]² at z = 0 facing +z, uvs from 0 to 1.
Mesh square() {
  Mesh m;
  m.positions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
  m.normals.emplace(List<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
  m.uvs.emplace(List<float>{0, 1, 1, 1, 1, 0, 0, 0});
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

Instance wall(std::uint32_t material, float half, float z) {
  return {{half, 0, 0, 0, 0, half, 0, 0, 0, 0, 1, z}, 2, material};
}

Light sun() {
  Light l;
  l.kind = LightKind::Directional;
  l.radiance = {3, 3, 3};
  l.direction = {-0.5f, -0.6f, -1};
  return l;
}

// A grey sphere before a white wall that catches its shadow, under a blue sky and a sun:
// shadow edges, soft indirect light and noise. With `catcher` the wall catches shadows
// for the host's backdrop instead.
Scene shadowed_sphere(std::uint32_t width, std::uint32_t height, std::uint32_t samples,
                      bool transparent = false, bool catcher = false) {
  Scene scene = sphere_scene(diffuse(0.5f, 0.5f, 0.5f), width, samples, {0.3f, 0.4f, 0.6f});
  scene.apply(inbound::View{width, height});
  Material back = diffuse(0.9f, 0.85f, 0.8f);
  if (catcher) back.flags = MATERIAL_SHADOW_CATCHER;
  scene.apply(inbound::Mesh{2, square()});
  scene.apply(inbound::Material{8, back});
  scene.apply(inbound::Instances{{placed(1, 7, 0.8f, 0, 0, 0), wall(8, 1.5f, -1.2f)}});
  scene.apply(inbound::Lights{{sun()}});
  scene.apply(inbound::Camera{camera_looking_down_z(4, float(width) / float(height))});
  scene.apply(inbound::Settings{settings(samples, transparent)});
  return scene;
}

std::vector<float> floats(const gpu::Picture& picture) {
  std::vector<float> rgba(picture.pixels.size() / 2);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    std::uint16_t h;
    std::memcpy(&h, &picture.pixels[2 * i], 2);
    rgba[i] = half_to_float(h);
  }
  return rgba;
}

// Renders the whole picture; the raw and the denoised frame.
std::pair<std::vector<float>, std::vector<float>> raw_and_denoised(gpu::Renderer& r, Scene& scene) {
  std::vector<float> raw = render_all(r, scene);
  std::optional<gpu::Picture> denoised = r.read_frame(gpu::Frame::Denoised);
  EXPECT_TRUE(denoised.has_value());
  EXPECT_EQ(r.failure(), std::nullopt);
  return {raw, denoised ? floats(*denoised) : std::vector<float>()};
}

double mean_of(const std::vector<float>& rgba) {
  double sum = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4) sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
  return sum / (static_cast<double>(rgba.size()) / 4 * 3);
}

TEST(Denoise, GuidesLeaveEveryPictureOfThePassesAsItWas) {
  struct Case {
    const char* name;
    bool transparent, catcher;
  };
  for (const Case& c : {Case{"sky", false, false}, Case{"transparent backdrop", true, false},
                        Case{"shadow catcher over the sky", false, true},
                        Case{"shadow catcher over the backdrop", true, true}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> frames[2];
    std::vector<float> means[2];
    for (bool guides : {false, true}) {
      gpu::Renderer r = renderer_keeping_guides(guides);
      Scene scene = shadowed_sphere(24, 16, 3, c.transparent, c.catcher);
      render_all(r, scene);
      for (const auto& [key, pipeline] : gpu::Inspection(r).pipelines()) {
        if (key != 15 && key != 0) {
          EXPECT_EQ((key & gpu::Switches{.guides = true}.key()) != 0, guides);
        }
      }
      std::optional<gpu::Picture> frame = r.read_frame();
      std::optional<std::vector<float>> mean = r.read_values(gpu::Values::Accumulation);
      ASSERT_TRUE(frame && mean);
      frames[guides] = frame->pixels;
      means[guides] = *mean;
    }
    EXPECT_EQ(frames[0], frames[1]);
    ASSERT_EQ(means[0].size(), means[1].size());
    EXPECT_EQ(std::memcmp(means[0].data(), means[1].data(), means[0].size() * 4), 0);
  }
}

TEST(Denoise, AlphaIsNeverFiltered) {
  for (bool catcher : {false, true}) {
    SCOPED_TRACE(catcher ? "shadow catcher over the backdrop" : "sphere over the backdrop");
    gpu::Renderer r = renderer_keeping_guides(true);
    Scene scene = shadowed_sphere(32, 24, 4, true, catcher);
    auto [raw, denoised] = raw_and_denoised(r, scene);
    ASSERT_EQ(raw.size(), denoised.size());
    int uncovered = 0;
    for (std::size_t i = 0; i < raw.size(); i += 4) {
      EXPECT_EQ(denoised[i + 3], raw[i + 3]) << "pixel " << i / 4;
      if (raw[i + 3] == 0) {
        ++uncovered;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(denoised[i + k], 0.0f) << "pixel " << i / 4;
      }
    }
    if (!catcher) {
      EXPECT_GT(uncovered, 0);
    }
  }
}

// A square of 4 x 4 colour blocks that fills a 32 x 32 view, each block exactly 8 x 8
// pixels, under a uniform sky: glossy, so that a few samples are noisy.
Scene checker_square(std::uint32_t samples) {
  Scene scene;
  constexpr std::uint32_t SIDE = 1024;  // as the map layers: no resampling blurs the edges
  const std::array<std::array<std::uint8_t, 3>, 4> colours = {
      {{230, 40, 40}, {30, 30, 200}, {240, 240, 230}, {40, 160, 60}}};
  Texture t;
  t.width = t.height = SIDE;
  for (std::uint32_t y = 0; y < SIDE; ++y) {
    for (std::uint32_t x = 0; x < SIDE; ++x) {
      const auto& c = colours[(x / (SIDE / 4) + 2 * (y / (SIDE / 4))) % 4];
      t.texels.insert(t.texels.end(), {c[0], c[1], c[2], 255});
    }
  }
  scene.apply(inbound::Texture{3, t});
  Material m = diffuse(1, 1, 1);
  m.params = {0.35f, 0, 0, 1.5f};
  m.specular = 1;
  m.maps[SLOT_BASE].texture = 3;
  scene.apply(inbound::Material{7, m});
  scene.apply(inbound::Mesh{2, square()});
  const float half = 4 * std::tan(20.0f * 3.14159265f / 180.0f);  // the view's half side at z = 0
  scene.apply(inbound::Instances{{wall(7, half, 0)}});
  scene.apply(inbound::Environment{{1, 1, 1}, 1, NO_TEXTURE, 0});
  scene.apply(inbound::Camera{camera_looking_down_z(4)});
  scene.apply(inbound::View{32, 32});
  scene.apply(inbound::Settings{settings(samples)});
  return scene;
}

TEST(Denoise, AFlatLitTexturedSquareKeepsItsTexels) {
  gpu::Renderer reference_renderer = renderer_keeping_guides(false);
  Scene converged = checker_square(1024);
  std::vector<float> reference = render_all(reference_renderer, converged);
  gpu::Renderer r = renderer_keeping_guides(true);
  Scene scene = checker_square(8);
  auto [raw, denoised] = raw_and_denoised(r, scene);
  ASSERT_EQ(denoised.size(), reference.size());
  // Within each block, the rings of pixels 0, 1, 2 and 3 pixels in from its edges: blur
  // across an edge of the albedo would pull the outer rings toward the neighbouring colours.
  // Over a ring the noise that is left averages out.
  std::array<std::array<std::array<double, 3>, 4>, 16> got{}, want{};
  std::array<std::array<int, 4>, 16> count{};
  double raw_error = 0, denoised_error = 0;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) {
      const std::uint32_t block = y / 8 * 4 + x / 8;
      const std::uint32_t ring = std::min({x % 8, 7 - x % 8, y % 8, 7 - y % 8});
      count[block][ring] += 1;
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = (y * 32 + x) * 4 + c;
        got[block][ring][c] += denoised[i];
        want[block][ring][c] += reference[i];
        raw_error += std::abs(raw[i] - reference[i]);
        denoised_error += std::abs(denoised[i] - reference[i]);
      }
    }
  }
  for (std::uint32_t block = 0; block < 16; ++block) {
    for (std::uint32_t ring = 0; ring < 4; ++ring) {
      for (int c = 0; c < 3; ++c) {
        const double mean = want[block][ring][c] / count[block][ring];
        EXPECT_NEAR(got[block][ring][c] / count[block][ring], mean, 0.03 * mean + 0.01)
            << "block " << block << " ring " << ring << " channel " << c;
      }
    }
  }
  EXPECT_LT(denoised_error, raw_error / 2);
}

// Guides written by hand: a flat grey wall of 8 samples a pixel whose samples nearly agree,
// with one pixel whose mean rests on a single sample 80 times brighter than the rest, and one
// as bright whose samples all agree (a small highlight).
constexpr std::uint32_t WALL_SIZE = 16, WALL_SAMPLES = 8, WALL_PIXELS = WALL_SIZE * WALL_SIZE;
constexpr std::uint32_t LONE = 4 * WALL_SIZE + 4, HIGHLIGHT = 11 * WALL_SIZE + 11;
constexpr float WALL = 0.25f, BRIGHT = WALL + 20.0f / WALL_SAMPLES;

std::vector<float> wall_guides() {
  std::vector<float> guides(std::size_t{WALL_PIXELS} * 16);
  for (std::uint32_t i = 0; i < WALL_PIXELS; ++i) {
    float colour = WALL, square = WALL * WALL * 1.05f, even = WALL;
    if (i == LONE) {
      colour = BRIGHT;
      square = (WALL * WALL * (WALL_SAMPLES - 1) + (20 + WALL) * (20 + WALL)) / WALL_SAMPLES;
      even = WALL + 20.0f / (WALL_SAMPLES / 2);  // the bright sample is an even one
    } else if (i == HIGHLIGHT) {
      colour = even = BRIGHT;
      square = BRIGHT * BRIGHT * 1.05f;
    }
    std::copy_n(std::array{colour, colour, colour, 1.0f}.data(), 4, &guides[i * 4]);
    std::copy_n(std::array{0.5f, 0.5f, 0.5f, square}.data(), 4, &guides[(WALL_PIXELS + i) * 4]);
    std::copy_n(std::array{0.0f, 0.0f, 1.0f, 2.0f}.data(), 4, &guides[(2 * WALL_PIXELS + i) * 4]);
    std::copy_n(std::array{even, even, even, 1.0f}.data(), 4, &guides[(3 * WALL_PIXELS + i) * 4]);
  }
  return guides;
}

// The filter's result for hand-written guides of a width x height picture, premultiplied,
// four floats a pixel; empty on a failure.
std::vector<float> denoised(const std::vector<float>& guides, std::uint32_t width,
                            std::uint32_t height, std::uint32_t samples) {
  const gpu::Device* device = harness::device();
  EXPECT_NE(device, nullptr);
  if (device == nullptr) return {};
  const std::uint64_t bytes = guides.size() * sizeof(float);
  gpu::Buffer buffer = gpu::create_buffer(device->get(), "guides", bytes,
                                          WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
  wgpuQueueWriteBuffer(device->queue(), buffer.get(), 0, guides.data(), bytes);
  auto denoiser = gpu::Denoiser::create(*device);
  EXPECT_TRUE(denoiser) << denoiser.error();
  if (!denoiser) return {};
  denoiser->run(*device, buffer.get(), width, height, samples);
  const std::uint64_t out_bytes = std::uint64_t{width} * height * 16;
  const std::vector<std::byte> read =
      harness::read_back(*device, denoiser->denoised().get(), out_bytes);
  EXPECT_EQ(read.size(), out_bytes);
  if (read.size() != out_bytes) return {};
  std::vector<float> result(out_bytes / sizeof(float));
  std::memcpy(result.data(), read.data(), read.size());
  return result;
}

std::vector<float> denoised_wall(const std::vector<float>& guides) {
  return denoised(guides, WALL_SIZE, WALL_SIZE, WALL_SAMPLES);
}

TEST(Denoise, ALoneBrightSampleIsHeldDownWhereAHighlightOfAgreeingSamplesIsKept) {
  const std::vector<float> denoised = denoised_wall(wall_guides());
  ASSERT_FALSE(denoised.empty());
  auto green = [&](std::uint32_t x, std::uint32_t y) {
    return denoised[(y * WALL_SIZE + x) * 4 + 1];
  };
  EXPECT_LT(green(4, 4), 3 * WALL) << "the lone bright sample stands out";
  EXPECT_GT(green(11, 11), 0.8f * BRIGHT) << "the highlight is lost";
  for (std::uint32_t y = 2; y <= 6; ++y) {
    for (std::uint32_t x = 2; x <= 6; ++x) {
      if (x != 4 || y != 4) {
        EXPECT_LT(green(x, y), 1.2f * WALL) << "blot at " << x << ", " << y;
      }
    }
  }
}

// Holding the lone bright sample down must not take its light out of the picture: the wall
// without it, denoised, shows how much light the filter itself adds or takes, and the lone
// sample's light must be there on top of that.
TEST(Denoise, TheLightALoneBrightSampleBringsStaysInThePicture) {
  std::vector<float> guides = wall_guides();
  const std::vector<float> with_it = denoised_wall(guides);
  for (std::uint32_t k : {0u, 1u, 2u}) {
    guides[LONE * 4 + k] = guides[(3 * WALL_PIXELS + LONE) * 4 + k] = WALL;
  }
  guides[(WALL_PIXELS + LONE) * 4 + 3] = WALL * WALL * 1.05f;
  const std::vector<float> without_it = denoised_wall(guides);
  ASSERT_FALSE(with_it.empty() || without_it.empty());
  double brought = 0;
  for (std::size_t i = 0; i < with_it.size(); i += 4) brought += with_it[i + 1] - without_it[i + 1];
  EXPECT_NEAR(brought, BRIGHT - WALL, 0.05 * (BRIGHT - WALL));
}

// The filter has no side: a picture turned half a turn (its normals with it) comes out
// turned half a turn, to rounding. Its size is no multiple of the filter's 8 x 8 workgroups,
// and its guides vary in every channel, with a pixel over the backdrop, one without a
// surface and a lone bright sample near the edges, where windows and patches reach outside.
TEST(Denoise, APictureTurnedHalfATurnComesOutTurnedHalfATurn) {
  constexpr std::uint32_t W = 21, H = 13, P = W * H, SAMPLES = 8;
  auto guides_of = [&](bool turned) {
    std::vector<float> g(std::size_t{P} * 16);
    for (std::uint32_t y = 0; y < H; ++y) {
      for (std::uint32_t x = 0; x < W; ++x) {
        const float u = float((x * 7 + y * 13) % 11) / 11, v = float((x * 5 + y * 3) % 7) / 7;
        const float light = 0.2f + 0.6f * u, even = light * (0.9f + 0.2f * v);
        const float albedo = (x / 4 + y / 3) % 2 ? 0.7f : 0.3f;
        float shown[4] = {light, light * 0.8f, light * 0.6f, 1.0f};
        float square = light * light * (1.1f + v);
        float normal[4] = {0.3f * (v - 0.5f), 0.2f * (u - 0.5f), 0.93f, 2.0f + 0.1f * u};
        if (x == 1 && y == 2) square = light * light * SAMPLES;  // a lone bright sample
        if (x == 19 && y == 10) shown[3] = 0;                    // over the backdrop
        if (x == 0 && y == 12) normal[0] = normal[1] = normal[2] = 0;  // no surface
        // Turned half a turn: the pixel lands at (W - 1 - x, H - 1 - y), its normal about z.
        const std::uint32_t i = turned ? (H - 1 - y) * W + (W - 1 - x) : y * W + x;
        if (turned) normal[0] = -normal[0], normal[1] = -normal[1];
        std::copy_n(shown, 4, &g[i * 4]);
        std::copy_n(std::array{albedo, albedo, 0.5f, square}.data(), 4, &g[(P + i) * 4]);
        std::copy_n(normal, 4, &g[(2 * P + i) * 4]);
        const float half[4] = {even, even * 0.8f, even * 0.6f, 1.0f};
        std::copy_n(half, 4, &g[(3 * P + i) * 4]);
      }
    }
    return g;
  };
  const std::vector<float> upright = denoised(guides_of(false), W, H, SAMPLES);
  const std::vector<float> turned = denoised(guides_of(true), W, H, SAMPLES);
  ASSERT_FALSE(upright.empty() || turned.empty());
  for (std::uint32_t i = 0; i < P; ++i) {
    for (std::uint32_t c = 0; c < 4; ++c) {
      const float a = upright[i * 4 + c], b = turned[(P - 1 - i) * 4 + c];
      EXPECT_NEAR(a, b, 1e-4f * std::abs(a) + 1e-6f) << "pixel " << i % W << ", " << i / W;
    }
  }
}

// Pixels on the sphere's outline saw both the sphere and the wall behind it, so their
// guides match neither side: a filter that blends by how alike the guides are either leaves
// them as they are or blurs them into one side. They must come out closer to the converged
// picture than they went in, their light neither lost nor gained.
TEST(Denoise, PixelsOnAnOutlineAreDenoisedWithoutBlur) {
  constexpr std::uint32_t WIDTH = 48, HEIGHT = 32;
  gpu::Renderer reference_renderer = renderer_keeping_guides(false);
  Scene converged = shadowed_sphere(WIDTH, HEIGHT, 2048);
  const std::vector<float> reference = render_all(reference_renderer, converged);
  gpu::Renderer r = renderer_keeping_guides(true);
  Scene scene = shadowed_sphere(WIDTH, HEIGHT, 8);
  auto [raw, denoised] = raw_and_denoised(r, scene);
  const std::optional<std::vector<float>> guides = r.read_values(gpu::Values::Guides);
  ASSERT_TRUE(guides.has_value());
  ASSERT_EQ(denoised.size(), reference.size());
  constexpr std::size_t PIXELS = WIDTH * HEIGHT;
  double raw_error = 0, denoised_error = 0, got = 0, want = 0;
  int outline = 0;
  for (std::size_t i = 0; i < PIXELS; ++i) {
    const float* n = &(*guides)[(2 * PIXELS + i) * 4];
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0.9f || length < 0.1f) continue;  // one surface, or none
    ++outline;
    for (int c = 0; c < 3; ++c) {
      raw_error += std::abs(raw[i * 4 + c] - reference[i * 4 + c]);
      denoised_error += std::abs(denoised[i * 4 + c] - reference[i * 4 + c]);
      got += denoised[i * 4 + c];
      want += reference[i * 4 + c];
    }
  }
  ASSERT_GT(outline, 20);
  EXPECT_LT(denoised_error, raw_error);
  EXPECT_NEAR(got / want, 1.0, 0.02);
}

TEST(Denoise, AConvergedPictureStaysConverged) {
  gpu::Renderer r = renderer_keeping_guides(true);
  Scene scene = shadowed_sphere(24, 16, 4096);
  auto [raw, denoised] = raw_and_denoised(r, scene);
  ASSERT_EQ(raw.size(), denoised.size());
  const double mean = mean_of(raw);
  EXPECT_NEAR(mean_of(denoised) / mean, 1.0, 0.005);
  double squares = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i % 4 != 3) squares += (denoised[i] - raw[i]) * (denoised[i] - raw[i]);
  }
  EXPECT_LT(std::sqrt(squares / (static_cast<double>(raw.size()) / 4 * 3)) / mean, 0.01);
}

}  // namespace
}  // namespace quorrin::test
