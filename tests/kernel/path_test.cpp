// The path integrator and the entry point on small scenes whose answers are known by hand:
// furnaces, a plane under the sun, an area light sampled and not, and what the entry point
// keeps in `accum` (running mean, catcher sums, the backdrop, the NaN guard, the band).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "gpu/kernel.h"
#include "path_scene.h"
#include "shaders/shaders.h"
#include "statistics.h"
#include "support/harness.h"

namespace quorrin {
namespace {

using upload::GpuLight;
using upload::GpuMaterial;
using Vec4 = std::array<float, 4>;
constexpr float PI = 3.14159265358979f;

// Each invocation averages `samples` paths along one ray (the sample indices 0 … samples − 1
// of its own scrambled sequence), so invocations are independent estimates.
constexpr const char* PATH_ENTRY = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@group(0) @binding(17) var<storage, read> ray: array<vec4f>;  // origin, direction, samples
@compute @workgroup_size(64) fn paths(@builtin(global_invocation_id) g: vec3u) {
  if (g.x >= arrayLength(&out)) { return; }
  let samples = u32(ray[2].x);
  var sum = vec4f(0.0);
  for (var n = 0u; n < samples; n++) {
    var state = pixel_hash_state(g.x, 0u, 65536u, n);
    var rng = pixel_rng(g.x, 0u, n);
    var caught = Catch(false, vec3f(0.0), vec3f(0.0));
    sum += path(ray[0].xyz, normalize(ray[1].xyz), &rng, &state, &caught);
  }
  out[g.x] = sum / f32(samples);
})wgsl";

struct Estimate {
  std::array<test::MeanEstimate, 3> rgb;
  float alpha;
};

Estimate trace_paths(test::PathScene& scene, test::Point origin, test::Point direction,
                     int invocations, std::uint32_t samples) {
  scene.cam.sample_mask = samples - 1;  // samples is a power of two
  harness::Kernel kernel(PATH_ENTRY, shaders::bvh);
  kernel.entry("paths");
  scene.bind(kernel, 1, 1);
  std::vector<Vec4> ray{{origin[0], origin[1], origin[2], 0},
                        {direction[0], direction[1], direction[2], 0},
                        {static_cast<float>(samples), 0, 0, 0}};
  kernel.storage(17, ray);
  auto out = kernel.run<Vec4>(invocations);
  Estimate e{};
  for (int c = 0; c < 3; ++c) {
    std::vector<double> values;
    for (const Vec4& v : out) values.push_back(v[c]);
    e.rgb[c] = test::mean_of(values);
  }
  e.alpha = out.empty() ? 0 : out[0][3];
  return e;
}

GpuMaterial diffuse(float r, float g, float b) {
  GpuMaterial m = test::test_material();
  m.base = {r, g, b};
  m.roughness = 1;
  m.specular = 0;  // no specular layer: a plain Lambertian surface
  return m;
}

TEST(Path, DiffuseSphereInAWhiteFurnaceGivesItsAlbedo) {
  for (std::uint32_t limit : {0u, 5u}) {
    test::PathScene scene;
    scene.cam.sky_colour = {1, 1, 1};
    scene.cam.bounces = limit;
    scene.materials = {diffuse(0.2f, 0.5f, 0.8f)};
    scene.place(test::sphere({0, 0, 0}, 1, 3), 0);
    auto e = trace_paths(scene, {0.1f, 0.2f, 5}, {0, 0, -1}, 64, 16);
    EXPECT_NEAR(e.rgb[0].mean, 0.2, 1e-4);
    EXPECT_NEAR(e.rgb[1].mean, 0.5, 1e-4);
    EXPECT_NEAR(e.rgb[2].mean, 0.8, 1e-4);
    EXPECT_EQ(e.alpha, 1.0f);
  }
}

// Transmission takes the place of the diffuse layer with probability transmission; the
// opaque branch must make up for the rest, or a partly transmissive white sphere darkens.
TEST(Path, PartlyTransmissiveWhiteSphereInAWhiteFurnaceKeepsItsEnergy) {
  test::PathScene scene;
  scene.cam.sky_colour = {1, 1, 1};
  scene.cam.bounces = 32;
  GpuMaterial glass = diffuse(1, 1, 1);
  glass.roughness = 0;  // smooth, half transmissive
  glass.transmission = 0.5f;
  scene.materials = {glass};
  scene.place(test::sphere({0, 0, 0}, 1, 3), 0);
  auto e = trace_paths(scene, {0.3f, 0.1f, 5}, {0, 0, -1}, 256, 256);
  for (const auto& c : e.rgb) EXPECT_NEAR(c.mean, 1.0, std::max(0.01, 5 * c.error));
}

TEST(Path, DiffusePlaneUnderTheSunGivesAlbedoOverPiTimesRadianceTimesCosine) {
  test::PathScene scene;
  scene.cam.bounces = 4;
  scene.cam.lamps = 1;
  scene.materials = {diffuse(0.5f, 0.25f, 0.75f)};
  scene.place(test::quad({0, 0, 0}, {0, 0, 50}, {50, 0, 0}), 0);  // faces up
  GpuLight sun;
  sun.radiance = {2, 2, 2};
  sun.kind = 0;
  sun.direction = {0, -1, -1};  // 45° from straight down
  scene.lights = {sun};
  auto e = trace_paths(scene, {0, 1, 0}, {0.2f, -1, 0.1f}, 64, 16);
  const float irradiance = 2 * std::sqrt(0.5f);
  EXPECT_NEAR(e.rgb[0].mean, 0.5 / PI * irradiance, 1e-4);
  EXPECT_NEAR(e.rgb[1].mean, 0.25 / PI * irradiance, 1e-4);
  EXPECT_NEAR(e.rgb[2].mean, 0.75 / PI * irradiance, 1e-4);
}

// The cut bounds every light sample and what a bounce ray finds, never the camera ray's own
// view of the sky.
TEST(Path, TheCutLimitsWhatABounceBringsButNotTheCameraRaysView) {
  auto scene_with = [](bool sphere, bool sun) {
    test::PathScene scene;
    scene.cam.sky_colour = {5, 5, 5};
    scene.cam.brightest = 1;  // the cut
    scene.cam.bounces = 3;
    scene.materials = {diffuse(0.5f, 0.5f, 0.5f)};
    if (sphere) scene.place(test::sphere({0, 0, 0}, 1, 2), 0);
    if (sun) {
      scene.cam.sky_colour = {0, 0, 0};
      scene.place(test::quad({0, -1, 0}, {0, 0, 50}, {50, 0, 0}), 0);
      GpuLight light;
      light.radiance = {100, 100, 100};
      light.direction = {0, -1, 0};
      scene.lights = {light};
      scene.cam.lamps = 1;
    }
    return scene;
  };
  struct Case {
    bool sphere, sun;
    double expected;
  };
  const Case cases[] = {
      {false, false, 5},   // the camera ray sees the sky uncut
      {true, false, 0.5},  // albedo × the cut sky
      {false, true, 1},    // the light sample, 0.5 / π × 100, cut to 1
  };
  for (const Case& c : cases) {
    test::PathScene scene = scene_with(c.sphere, c.sun);
    const test::Point down = {0, c.sphere ? 0.0f : -0.3f, -1};
    auto e = trace_paths(scene, {0.1f, 0.2f, 5}, down, 64, 16);
    EXPECT_NEAR(e.rgb[0].mean, c.expected, 1e-4) << "sphere " << c.sphere << " sun " << c.sun;
  }
}

// A floor lit from above by a square that shines downward: as an emissive quad found by
// light sampling and by rays, as the same quad found by rays alone, and as a rect lamp.
TEST(Path, AreaLightsConvergeAlikeWithAndWithoutLightSampling) {
  auto floor_scene = [] {
    test::PathScene scene;
    scene.cam.bounces = 3;
    scene.materials = {diffuse(0.5f, 0.5f, 0.5f)};
    scene.place(test::quad({0, 0, 0}, {0, 0, 4}, {4, 0, 0}), 0);
    return scene;
  };
  auto emissive_quad = [&](bool sampled) {
    test::PathScene scene = floor_scene();
    GpuMaterial light = diffuse(0, 0, 0);
    light.emissive = {1, 1, 1};
    light.emissive_intensity = 3;
    scene.materials.push_back(light);
    scene.place(test::quad({0, 2, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}), 1);  // faces down
    if (sampled) scene.add_emitters();
    return scene;
  };
  test::PathScene sampled = emissive_quad(true), found = emissive_quad(false);
  test::PathScene rect = floor_scene();
  GpuLight lamp;
  lamp.radiance = {3, 3, 3};
  lamp.kind = 3;
  lamp.position = {0, 2, 0};
  lamp.direction = {0, -1, 0};
  lamp.half_width = {0.5f, 0, 0};
  lamp.seen = 1;
  lamp.half_height = {0, 0, 0.5f};
  lamp.area = 1;
  rect.lights = {lamp};
  rect.cam.lamps = 1;
  rect.cam.rect_lamps = 1;

  std::vector<Estimate> results;
  for (test::PathScene* scene : {&sampled, &found, &rect})
    results.push_back(trace_paths(*scene, {0.3f, 1, 0.2f}, {0.2f, -1, 0.3f}, 256, 256));
  ASSERT_EQ(sampled.cam.emitters, 2u);
  // Sampled, the estimate is much less noisy than with rays alone.
  EXPECT_LT(results[0].rgb[1].error * 3, results[1].rgb[1].error);
  for (int i = 1; i < 3; ++i) {
    const auto &a = results[0].rgb[1], &b = results[i].rgb[1];
    double error = std::sqrt(a.error * a.error + b.error * b.error);
    EXPECT_NEAR(a.mean, b.mean, 5 * error) << "estimate " << i;
  }
  EXPECT_GT(results[0].rgb[1].mean, 0.05);
}

// A floor under a sky picture (a bright patch on a dim sky), with and without the sky's
// sampling grid: light sampling and MIS must not change the mean.
TEST(Path, SkyPictureConvergesAlikeWithAndWithoutSampling) {
  const std::uint32_t cols = 16, rows = 8;
  harness::Image picture;
  picture.width = cols;
  picture.height = rows;
  std::vector<double> weights;
  for (std::uint32_t row = 0; row < rows; ++row)
    for (std::uint32_t col = 0; col < cols; ++col) {
      bool patch = row == 6 && (col == 3 || col == 4);
      std::uint8_t level = patch ? 255 : static_cast<std::uint8_t>(20 + 10 * (col % 3));
      for (std::uint8_t c : {level, level, level, std::uint8_t{255}})
        picture.texels.push_back(std::byte{c});
      double elevation = ((row + 0.5) / rows - 0.5) * PI;
      weights.push_back(level / 255.0 * std::cos(elevation));
    }
  std::vector<Estimate> results;
  for (bool sampled : {true, false}) {
    test::PathScene scene;
    scene.cam.bounces = 2;
    scene.cam.sky_colour = {2, 2, 2};
    scene.cam.sky_picture = 1;
    scene.cam.sky_rotation = 0.4f;  // turned about the vertical
    scene.sky = picture;
    if (sampled) {
      scene.cells = test::alias_cells(weights);
      scene.cam.sky_columns = cols;
      scene.cam.sky_rows = rows;
    }
    scene.materials = {diffuse(0.5f, 0.5f, 0.5f)};
    scene.place(test::quad({0, 0, 0}, {0, 0, 50}, {50, 0, 0}), 0);
    results.push_back(trace_paths(scene, {0, 1, 0}, {0.1f, -1, 0.2f}, 256, 256));
  }
  const auto &a = results[0].rgb[1], &b = results[1].rgb[1];
  EXPECT_NEAR(a.mean, b.mean, 5 * std::sqrt(a.error * a.error + b.error * b.error));
  EXPECT_GT(a.mean, 0.05);
}

GpuMaterial see_through(float opacity) {
  GpuMaterial m = diffuse(0, 0, 0);
  m.opacity = opacity;
  m.transparent = 1;  // its opacity counts
  return m;
}

// Black see-through sheets in front of a white sky: a path passes each by its alpha, and
// after 16 passes the next sheet is shaded as opaque (black).
TEST(Path, SeeThroughSurfacesArePassedByTheirAlphaSixteenTimesAtMost) {
  struct Case {
    float opacity;
    int sheets;
    double expected;
  };
  for (const Case& c : {Case{0.3f, 1, 0.7}, Case{0, 16, 1}, Case{0, 17, 0}}) {
    test::PathScene scene;
    scene.cam.sky_colour = {1, 1, 1};
    scene.cam.bounces = 2;
    scene.materials = {see_through(c.opacity)};
    for (int i = 0; i < c.sheets; ++i)
      scene.place(test::quad({0, 0, -1.0f - i}, {2, 0, 0}, {0, 2, 0}), 0);
    auto e = trace_paths(scene, {0.1f, 0.2f, 0}, {0, 0, -1}, 64, 64);
    SCOPED_TRACE(testing::Message() << c.sheets << " sheets of opacity " << c.opacity);
    EXPECT_NEAR(e.rgb[0].mean, c.expected, std::max(1e-4, 5 * e.rgb[0].error));
  }
}

// The sun lights a floor through a sheet of opacity 0.4 that the camera does not look
// through: shadow rays pass it only when the scene has see-through surfaces.
TEST(Path, ShadowRaysPassSeeThroughSurfacesOnlyWhenTheSceneHasThem) {
  for (std::uint32_t detail : {0u, upload::DETAIL_ALPHA | upload::SEE_THROUGH}) {
    test::PathScene scene;
    scene.cam.bounces = 0;
    scene.cam.lamps = 1;
    scene.cam.detail = detail;
    scene.materials = {diffuse(0.5f, 0.5f, 0.5f), see_through(0.4f)};
    scene.place(test::quad({0, 0, 0}, {0, 0, 50}, {50, 0, 0}), 0);
    scene.place(test::quad({0, 3, 0}, {0, 0, 5}, {5, 0, 0}), 1);
    GpuLight sun;
    sun.radiance = {2, 2, 2};
    sun.direction = {0, -1, 0};
    scene.lights = {sun};
    auto e = trace_paths(scene, {2, 1, 0}, {-2, -1, 0}, 64, 16);  // under the sheet
    const double lit = 0.5 / PI * 2 * (detail ? 0.6 : 0.0);
    EXPECT_NEAR(e.rgb[0].mean, lit, 1e-4) << "detail bits " << detail;
  }
}

// ---- The entry point ----

// The trace entry always declares the denoiser's guides; kernels compiled without them
// never write there, so one record stands in.
void bind_no_guides(harness::Kernel& kernel) {
  kernel.storage(upload::BINDING_GUIDES, std::vector<Vec4>(3), harness::Access::ReadWrite);
}

// One pass of `trace` over a width × height picture whose `accum` starts as `initial`.
std::vector<Vec4> trace_pass(test::PathScene& scene, std::uint32_t width, std::uint32_t height,
                             const std::vector<Vec4>& initial = {}) {
  harness::Kernel kernel("", shaders::bvh);
  kernel.entry("trace");
  scene.bind(kernel, width, height);
  bind_no_guides(kernel);
  if (!initial.empty()) kernel.storage(upload::BINDING_ACCUM, initial, harness::Access::ReadWrite);
  kernel.run<float>(1, harness::Workgroups{(width + 7) / 8, (scene.cam.rows + 7) / 8});
  return kernel.read<Vec4>(9);
}

TEST(Trace, CameraRaysThatLeaveTheSceneShowTheSkyOrNothing) {
  for (float backdrop : {0.0f, 1.0f}) {
    test::PathScene scene;
    scene.cam.sky_colour = {0.25f, 0.5f, 1};
    scene.cam.transparent_backdrop = backdrop;
    auto accum = trace_pass(scene, 8, 8);
    ASSERT_EQ(accum.size(), 4u * 64u);
    const Vec4 expected = backdrop > 0 ? Vec4{0, 0, 0, 0} : Vec4{0.25f, 0.5f, 1, 1};
    for (int i = 0; i < 64; ++i) EXPECT_EQ(accum[i], expected) << "pixel " << i;
  }
}

TEST(Trace, TheMeanWeighsTheStoredMeanByTheSampleIndex) {
  test::PathScene scene;
  scene.cam.sky_colour = {1, 1, 1};
  std::vector<Vec4> initial(4 * 64, Vec4{2, 2, 2, 1});
  scene.cam.sample_index = 3;
  EXPECT_EQ(trace_pass(scene, 8, 8, initial)[5], (Vec4{1.75f, 1.75f, 1.75f, 1}));
  scene.cam.sample_index = 0;  // a fresh accumulation ignores what was there
  EXPECT_EQ(trace_pass(scene, 8, 8, initial)[5], (Vec4{1, 1, 1, 1}));
}

TEST(Trace, OnlyTheBandsPixelsAreWritten) {
  test::PathScene scene;
  scene.cam.sky_colour = {1, 1, 1};
  scene.cam.first_row = 2;
  const std::uint32_t width = 10, height = 6;
  std::vector<Vec4> initial(4 * width * height, Vec4{-1, -1, -1, -1});
  harness::Kernel kernel("", shaders::bvh);
  kernel.entry("trace");
  scene.bind(kernel, width, height);
  bind_no_guides(kernel);
  scene.cam.rows = 3;  // rows 2, 3 and 4
  kernel.uniform(upload::BINDING_CAMERA, scene.cam)
      .storage(upload::BINDING_ACCUM, initial, harness::Access::ReadWrite);
  kernel.run<float>(1, harness::Workgroups{2, 1});
  auto accum = kernel.read<Vec4>(9);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      bool inside = y >= 2 && y <= 4;
      EXPECT_EQ(accum[y * width + x][3], inside ? 1.0f : -1.0f) << x << ", " << y;
    }
  for (std::size_t i = width * height; i < accum.size(); ++i) EXPECT_EQ(accum[i][0], -1.0f);
}

TEST(Trace, ANotANumberSampleBecomesOpaqueBlack) {
  test::PathScene scene;
  scene.cam.sky_colour = {1, 1, 1};
  scene.cam.world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};  // camera at z = −5
  scene.materials = {diffuse(std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.5f)};
  scene.place(test::quad({0, 0, 0}, {9, 0, 0}, {0, 9, 0}), 0);  // fills the view
  auto accum = trace_pass(scene, 8, 8);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(accum[i], (Vec4{0, 0, 0, 1})) << "pixel " << i;
}

// A catcher filling the view under a uniform sky, with nothing to shadow it: the receiver
// gets as much with the scene as without, and the pixel's mean stays empty.
TEST(Trace, CatcherSamplesGoToTheCatcherSums) {
  for (float backdrop : {0.0f, 1.0f}) {
    test::PathScene scene;
    scene.cam.sky_colour = {0.5f, 0.5f, 0.5f};
    scene.cam.transparent_backdrop = backdrop;
    scene.cam.detail = upload::CATCHERS;
    scene.cam.world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
    GpuMaterial catcher = diffuse(0.3f, 0.3f, 0.3f);
    catcher.catcher = 1;
    scene.materials = {catcher};
    scene.place(test::quad({0, 0, 0}, {9, 0, 0}, {0, 9, 0}), 0);
    auto accum = trace_pass(scene, 8, 8);
    const float behind = backdrop > 0 ? 0.0f : 0.5f;
    for (int i = 0; i < 64; ++i) {
      SCOPED_TRACE(testing::Message() << "pixel " << i << " backdrop " << backdrop);
      EXPECT_EQ(accum[i], (Vec4{0, 0, 0, 0}));
      EXPECT_EQ(accum[64 + 3 * i], (Vec4{0.5f, 0.5f, 0.5f, 1}));  // white receiver, sky 0.5
      EXPECT_EQ(accum[64 + 3 * i + 1], (Vec4{0.5f, 0.5f, 0.5f, 0}));
      EXPECT_EQ(accum[64 + 3 * i + 2], (Vec4{behind, behind, behind, 0}));
    }
  }
}

// A sphere beside the spot of a catcher floor that the camera looks at: with the scene the
// receiver gets less than the sky alone gives it (about 70 %), which is what darkens it.
TEST(Trace, ACatcherInShadowGetsLessWithTheSceneThanAlone) {
  test::PathScene scene;
  scene.cam.sky_colour = {1, 1, 1};
  scene.cam.detail = upload::CATCHERS;
  // Straight down from (1.1, 3, 0), the picture 0.1 across: beside the sphere, onto the floor.
  scene.cam.world = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 1.1f, 3, 0, 1};
  scene.cam.projection_inverse = {0.05f, 0, 0, 0, 0, 0.05f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GpuMaterial catcher = diffuse(1, 1, 1);
  catcher.catcher = 1;
  scene.materials = {catcher, diffuse(0, 0, 0)};
  scene.place(test::quad({0, 0, 0}, {0, 0, 50}, {50, 0, 0}), 0);
  scene.place(test::sphere({0, 1.2f, 0}, 1, 3), 1);
  const int pixels = 16 * 16;
  auto accum = trace_pass(scene, 16, 16);
  double with_scene = 0, alone = 0;
  int caught = 0;
  for (int i = 0; i < pixels; ++i) {
    with_scene += accum[pixels + 3 * i][0];
    alone += accum[pixels + 3 * i + 1][0];
    caught += accum[pixels + 3 * i][3] > 0;
  }
  EXPECT_EQ(caught, pixels);
  EXPECT_NEAR(alone / pixels, 1.0, 1e-6);  // the whole sky, one bounce
  EXPECT_LT(with_scene / pixels, 0.85);
  EXPECT_GT(with_scene / pixels, 0.5);
}

// Every combination of the four override switches makes a pipeline of the whole kernel.
// (Creation only: lavapipe finishes the machine code at the first dispatch, which takes
// tens of seconds per combination.)
TEST(Trace, EverySpecialisationCompiles) {
  const gpu::Device* device = harness::device();
  ASSERT_NE(device, nullptr);
  const std::string source = gpu::kernel_source(true);
  gpu::ShaderModule module;
  auto error = device->validate([&] { module = device->shader_module("trace", source); });
  ASSERT_FALSE(error) << *error;
  const char* switches[] = {"WITH_SEE_THROUGH", "WITH_CLEARCOAT", "WITH_NORMAL_MAPS",
                            "WITH_CATCHERS"};
  for (std::uint32_t key = 0; key < 16; ++key) {
    std::vector<WGPUConstantEntry> constants;
    for (std::uint32_t bit = 0; bit < 4; ++bit)
      constants.push_back({nullptr, gpu::label(switches[bit]), (key >> bit) & 1 ? 1.0 : 0.0});
    WGPUComputePipelineDescriptor descriptor{};
    descriptor.label = gpu::label("trace");
    descriptor.compute.module = module.get();
    descriptor.compute.entryPoint = gpu::label("trace");
    descriptor.compute.constantCount = constants.size();
    descriptor.compute.constants = constants.data();
    gpu::ComputePipeline pipeline;
    auto failed = device->validate([&] {
      pipeline =
          gpu::ComputePipeline::adopt(wgpuDeviceCreateComputePipeline(device->get(), &descriptor));
    });
    EXPECT_FALSE(failed) << "key " << key << ": " << failed.value_or("");
  }
}

}  // namespace
}  // namespace quorrin
