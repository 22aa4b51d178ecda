// The kernel's random sequences and sampling helpers on the device, against values worked
// out on the CPU and the laws their samples must follow.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "factories.h"
#include "sequence_reference.h"
#include "shaders/shaders.h"
#include "statistics.h"
#include "support/harness.h"

namespace quorrin {
namespace {

using upload::GpuCamera;
using Vec4u = std::array<std::uint32_t, 4>;
using Vec4f = std::array<float, 4>;

// Fixed values of the hash stream, the seeds and the small helpers, one per element.
constexpr const char* FIXED_VALUES = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x != 0u) {
    return;
  }
  out[0] = pcg(0u);
  out[1] = pcg(1u);
  var state = 0u;
  for (var i = 0u; i < 3u; i++) {
    let r = rand(&state);
    out[2u + 2u * i] = state;
    out[3u + 2u * i] = bitcast<u32>(r);
  }
  out[8] = bitcast<u32>(to_unit(0xffffffffu));
  let first = pixel_rng(0u, 0u, 0u);
  out[9] = pixel_hash_state(0u, 0u, 640u, 0u);
  out[10] = first.seed;
  out[11] = first.index;
  out[12] = first.draw;
  let later = pixel_rng(5u, 9u, 77u);
  out[13] = later.seed;
  out[14] = later.index;
  out[15] = pixel_hash_state(5u, 9u, 640u, 77u);
  out[16] = bitcast<u32>(power_heuristic(0.0, 0.0));
  out[17] = bitcast<u32>(power_heuristic(1.0, 1.0));
  out[18] = bitcast<u32>(power_heuristic(3.0, 1.0));
  out[19] = bitcast<u32>(luminance(vec3f(1.0, 0.0, 0.0)));
  out[20] = bitcast<u32>(luminance(vec3f(0.0, 1.0, 0.0)));
  out[21] = bitcast<u32>(luminance(vec3f(0.0, 0.0, 1.0)));
}
)wgsl";

// The kernel stores its floats as raw bits in a u32 buffer, so this turns a word back into the
// very float the device computed and allows exact comparison.
float as_float(std::uint32_t bits) { return std::bit_cast<float>(bits); }

TEST(Random, HashStreamSeedsAndHelpersGiveKnownValues) {
  harness::Kernel kernel(FIXED_VALUES, shaders::bvh);
  // Only invocation 0 writes; the rest of its workgroup returns at once. The count must cover the
  // highest index the kernel text writes, out[21].
  auto out = kernel.run<std::uint32_t>(22);
  ASSERT_EQ(out.size(), 22u);
  EXPECT_EQ(out[0], 0x07BB2FE2u);
  EXPECT_EQ(out[1], 0xA8BEEA3Cu);
  // Each state is the pcg of the one before, starting from 0, so states[0] equals out[0]. The draw
  // is made from the new state: 0x07BB2FE2 / 2^32 is about 0.0302.
  const std::uint32_t states[] = {0x07BB2FE2u, 0x30BE035Eu, 0x7FDDB461u};
  const float draws[] = {0.0301999f, 0.1903993f, 0.4994767f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[2 + 2 * i], states[i]) << "draw " << i;
    EXPECT_NEAR(as_float(out[3 + 2 * i]), draws[i], 1e-7f) << "draw " << i;
    // The check above ties the draw to a plain number; this one demands the same bits as the CPU
    // helper, which the tests below rely on for their references.
    EXPECT_EQ(as_float(out[3 + 2 * i]), test::to_unit(states[i])) << "draw " << i;
  }
  // 1 - 2^-24 is the largest float below 1. Converting 0xffffffff to float with rounding to
  // nearest would give 2^32, and dividing that by 2^32 would give exactly 1.
  EXPECT_EQ(as_float(out[8]), 1.0f - 0x1p-24f);  // the largest value stays below 1
  EXPECT_EQ(out[9], 0x978AB9BDu);
  EXPECT_EQ(out[10], 0xD74ACDE9u);
  EXPECT_EQ(out[11], 0u);
  EXPECT_EQ(out[12], 0u);
  // The reference seed takes the pixel alone, while the sample number 77 arrives unchanged as the
  // index. All samples of a pixel therefore share one seed and differ by index.
  EXPECT_EQ(out[13], test::pixel_seed(5, 9));
  EXPECT_EQ(out[14], 77u);
  EXPECT_EQ(out[15], test::pixel_hash_state(5, 9, 640, 77));
  // Two zero densities must give 0, not the NaN of 0 / 0.
  EXPECT_EQ(as_float(out[16]), 0.0f);
  EXPECT_FLOAT_EQ(as_float(out[17]), 0.5f);
  // The heuristic squares its arguments: 9 / (9 + 1) = 0.9.
  EXPECT_FLOAT_EQ(as_float(out[18]), 0.9f);
  // The three weights sum to 1, so white has luminance 1.
  EXPECT_FLOAT_EQ(as_float(out[19]), 0.2126f);
  EXPECT_FLOAT_EQ(as_float(out[20]), 0.7152f);
  EXPECT_FLOAT_EQ(as_float(out[21]), 0.0722f);
}

// Writes two vectors per input: the Sobol point of x at the even index, and at the odd one the
// scramble of x itself, not of the point. The two functions are thus checked apart from each
// other.
constexpr const char* SOBOL_AND_SCRAMBLE = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4u>;
@group(0) @binding(17) var<storage, read> inputs: array<vec2u>;  // (point index, seed)
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&inputs)) {
    return;
  }
  let x = inputs[id.x].x;
  out[2u * id.x] = sobol4(x);
  out[2u * id.x + 1u] = vec4u(nested_uniform_scramble(x, inputs[id.x].y), 0u, 0u, 0u);
}
)wgsl";

// Every index below 2^11 and random 32-bit ones, against the classic direction numbers.
TEST(Random, SobolPointsAndScramblesMatchTheReference) {
  std::vector<std::array<std::uint32_t, 2>> inputs;
  // The standard fixes the output of mt19937 for a given seed, so every run tests the same inputs.
  std::mt19937 rng(5);
  auto next = [&] { return static_cast<std::uint32_t>(rng()); };
  // Input i holds index i here, which is what lets the checks below find Sobol point i at out[2 *
  // i].
  for (std::uint32_t i = 0; i < 2048; ++i) inputs.push_back({i, next()});
  for (int i = 0; i < 2048; ++i) inputs.push_back({next(), next()});
  harness::Kernel kernel(SOBOL_AND_SCRAMBLE, shaders::bvh);
  kernel.storage(17, inputs);
  auto out = kernel.run<Vec4u>(2 * inputs.size());
  ASSERT_EQ(out.size(), 2 * inputs.size());
  // Before scrambling, the first points are the well-known ones.
  EXPECT_EQ(out[2], (Vec4u{0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u}));
  // Point 4 sits at out[8]. Read as fractions of 2^32, its coordinates are 1/8, 5/8, 3/8 and 1/8.
  EXPECT_EQ(out[8], (Vec4u{0x20000000u, 0xA0000000u, 0x60000000u, 0x20000000u}));
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    auto [x, seed] = inputs[i];
    ASSERT_EQ(out[2 * i], test::sobol4(x)) << "index " << x;
    ASSERT_EQ(out[2 * i + 1][0], test::nested_uniform_scramble(x, seed)) << "index " << x;
  }
}

constexpr const char* DRAWS = R"wgsl(
struct Pixel { x: u32, y: u32, sample: u32, pad: u32 }
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@group(0) @binding(17) var<storage, read> pixels: array<Pixel>;
const DRAWS: u32 = 4u;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&pixels)) {
    return;
  }
  let p = pixels[id.x];
  var rng = pixel_rng(p.x, p.y, p.sample);
  for (var d = 0u; d < DRAWS; d++) {
    out[id.x * DRAWS + d] = next4(&rng);
  }
}
)wgsl";
// Must equal DRAWS in the kernel text: the kernel uses that constant to place its results and the
// tests use this one to find them.
constexpr std::size_t DRAWS_PER_SAMPLE = 4;

// The first four draws of each (x, y, sample), with the sample index mask in the camera.
std::vector<Vec4f> device_draws(const std::vector<Vec4u>& pixels, std::uint32_t mask) {
  GpuCamera cam = test::test_camera();
  cam.sample_mask = mask;
  harness::Kernel kernel(DRAWS, shaders::bvh);
  kernel.uniform(upload::BINDING_CAMERA, cam).storage(17, pixels);
  // Results are grouped by pixel: draw d of entry i is at i * DRAWS_PER_SAMPLE + d.
  return kernel.run<Vec4f>(pixels.size() * DRAWS_PER_SAMPLE);
}

TEST(Random, DrawsMatchTheReferenceForEveryMask) {
  std::mt19937 rng(9);
  // The all-zero entry must stay first, since the fixed numbers checked for mask 0 belong to pixel
  // (0, 0).
  std::vector<Vec4u> pixels{{0, 0, 0, 0}};
  auto next = [&](std::uint32_t below) { return static_cast<std::uint32_t>(rng() % below); };
  for (int i = 0; i < 255; ++i) pixels.push_back({next(4096), next(4096), next(5000), 0});
  // The mask bounds the point index: 0 leaves point 0 alone, 63 makes samples up to 4999 share 64
  // points, and 2^20 - 1 is larger than any sample number used here.
  for (std::uint32_t mask : {0u, 63u, (1u << 20) - 1}) {
    SCOPED_TRACE(testing::Message() << "mask " << mask);
    auto out = device_draws(pixels, mask);
    ASSERT_EQ(out.size(), pixels.size() * DRAWS_PER_SAMPLE);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      auto [x, y, sample, _] = pixels[i];
      for (std::uint32_t d = 0; d < DRAWS_PER_SAMPLE; ++d)
        ASSERT_EQ(out[i * DRAWS_PER_SAMPLE + d],
                  test::next4(sample, test::pixel_seed(x, y), d, mask))
            << "pixel " << x << ", " << y << " sample " << sample << " draw " << d;
    }
    if (mask == 0) {
      // Pixel (0, 0): every draw scrambles point 0, differently per draw.
      const Vec4f first{0.2483540f, 0.6005712f, 0.3426799f, 0.9342229f};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[0][k], first[k], 1e-7f);
      // With mask 0 both draws use the same point, so they can differ only through the scramble,
      // which must therefore depend on the draw number.
      EXPECT_NE(out[0], out[1]);
      EXPECT_NE(out[0], out[DRAWS_PER_SAMPLE]);  // another pixel
    }
  }
}

// With the mask 2^8 - 1, the samples 0 .. 255 of one pixel take each of the first 256 points
// once per draw: every dimension has one sample in each 1/256 stratum, and the first two
// dimensions one in each cell of a 16 x 16 grid.
TEST(Random, SamplesOfOnePixelVisitEveryPointOnce) {
  // Must be a power of two, so that count - 1 has all its low bits set and works as a mask.
  constexpr std::uint32_t count = 256;
  std::vector<Vec4u> pixels;
  for (std::uint32_t n = 0; n < count; ++n) pixels.push_back({37, 11, n, 0});
  auto out = device_draws(pixels, count - 1);
  ASSERT_EQ(out.size(), count * DRAWS_PER_SAMPLE);
  for (std::size_t d = 0; d < DRAWS_PER_SAMPLE; ++d) {
    for (int k = 0; k < 4; ++k) {
      std::set<int> strata;
      for (std::uint32_t n = 0; n < count; ++n)
        strata.insert(static_cast<int>(out[n * DRAWS_PER_SAMPLE + d][k] * count));
      // 256 samples filling 256 distinct strata leave none empty and none hit twice. A coordinate
      // of 0.248 falls into stratum 63, as 0.248 * 256 = 63.5.
      EXPECT_EQ(strata.size(), count) << "draw " << d << " dimension " << k;
    }
    std::set<int> cells;
    for (std::uint32_t n = 0; n < count; ++n) {
      const Vec4f& p = out[n * DRAWS_PER_SAMPLE + d];
      // Numbers the cell row by row: (0.5, 0.25) gives 8 * 16 + 4 = 132.
      cells.insert(static_cast<int>(p[0] * 16) * 16 + static_cast<int>(p[1] * 16));
    }
    EXPECT_EQ(cells.size(), count) << "draw " << d;
  }
}

constexpr const char* FRAMES = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@group(0) @binding(17) var<storage, read> normals: array<vec4f>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&normals)) {
    return;
  }
  let f = orthonormal(normals[id.x].xyz);
  out[3u * id.x] = vec4f(f[0], 0.0);
  out[3u * id.x + 1u] = vec4f(f[1], 0.0);
  out[3u * id.x + 2u] = vec4f(f[2], 0.0);
}
)wgsl";

// Works in double, so that the rounding of the check itself stays far below the tolerances, and
// ignores the fourth component.
double dot3(const Vec4f& a, const Vec4f& b) {
  return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2];
}

// The input must not be the zero vector, which would divide by 0. The fourth component becomes 0,
// matching what the kernels write there, so whole vectors can be compared with ==.
Vec4f unit(Vec4f v) {
  float len = static_cast<float>(std::sqrt(dot3(v, v)));
  return {v[0] / len, v[1] / len, v[2] / len, 0};
}

// The frame's columns are orthonormal, right-handed and end in n, for the poles (the branch
// at n.z = -1 included), near-poles and random directions.
TEST(Helpers, OrthonormalFramesAreOrthonormalAndEndInTheNormal) {
  // The first two near-poles have lengths that round to 1 in float (1 + 5e-9 and 1 + 4.5e-8), so
  // their z stays exactly -1 and 1 beside a small nonzero x or y. The third ends up at z of about
  // -0.9999975.
  std::vector<Vec4f> normals{{0, 0, 1, 0},
                             {0, 0, -1, 0},
                             {1, 0, 0, 0},
                             {0, -1, 0, 0},
                             unit({1e-4f, 0, -1, 0}),
                             unit({0, 3e-4f, 1, 0}),
                             unit({1e-3f, -2e-3f, -1, 0})};
  std::mt19937 rng(3);
  std::normal_distribution<float> g;
  // Three independent normal deviates, scaled to length 1, give directions spread evenly over the
  // sphere.
  for (int i = 0; i < 200; ++i) normals.push_back(unit({g(rng), g(rng), g(rng), 0}));
  harness::Kernel kernel(FRAMES, shaders::bvh);
  kernel.storage(17, normals);
  auto out = kernel.run<Vec4f>(3 * normals.size());
  ASSERT_EQ(out.size(), 3 * normals.size());
  for (std::size_t i = 0; i < normals.size(); ++i) {
    const Vec4f &t = out[3 * i], &b = out[3 * i + 1], &n = out[3 * i + 2];
    SCOPED_TRACE(testing::Message()
                 << "normal " << normals[i][0] << ", " << normals[i][1] << ", " << normals[i][2]);
    // Lengths and right angles alone would also accept a mirrored frame; the cross product further
    // down settles the handedness.
    EXPECT_NEAR(dot3(t, t), 1.0, 1e-5);
    EXPECT_NEAR(dot3(b, b), 1.0, 1e-5);
    EXPECT_NEAR(dot3(t, b), 0.0, 1e-5);
    EXPECT_NEAR(dot3(t, n), 0.0, 1e-5);
    EXPECT_NEAR(dot3(b, n), 0.0, 1e-5);
    // Exact on purpose: the normal has to come through as the third column without any rounding.
    EXPECT_EQ(n, normals[i]);
    // t x b = n
    EXPECT_NEAR(t[1] * b[2] - t[2] * b[1], n[0], 1e-5);
    EXPECT_NEAR(t[2] * b[0] - t[0] * b[2], n[1], 1e-5);
    EXPECT_NEAR(t[0] * b[1] - t[1] * b[0], n[2], 1e-5);
  }
}

// Each invocation hashes its own id into a starting state, so samples need no shared generator.
// The size of the output buffer sets how many are drawn.
constexpr const char* HEMISPHERE = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@group(0) @binding(17) var<storage, read> normal: array<vec4f>;
@compute @workgroup_size(64) fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&out)) {
    return;
  }
  var state = pcg(id.x + 0x51ED27u);
  let u = vec2f(rand(&state), rand(&state));
  out[id.x] = vec4f(cosine_hemisphere(normal[0].xyz, u), 0.0);
}
)wgsl";

// Directions about a tilted normal: unit, above the surface, and spread as cos(theta) / PI,
// so that cos^2(theta) and the azimuth are both uniform.
TEST(Helpers, CosineHemisphereFollowsTheCosineLaw) {
  constexpr std::size_t count = 1 << 16;
  constexpr int bins = 8;
  const Vec4f n = unit({0.3f, -0.5f, 0.8f, 0});
  harness::Kernel kernel(HEMISPHERE, shaders::bvh);
  kernel.storage(17, std::vector<Vec4f>{n});
  auto out = kernel.run<Vec4f>(count);
  ASSERT_EQ(out.size(), count);
  // Any frame about n serves for the azimuth.
  const Vec4f t = unit({n[2], 0, -n[0], 0});
  // b = n x t. Since t is (n.z, 0, -n.x) scaled, it is perpendicular to n; this would break down
  // only for a normal along y, where t has no length.
  const Vec4f b{n[1] * t[2] - n[2] * t[1], n[2] * t[0] - n[0] * t[2], n[0] * t[1] - n[1] * t[0], 0};
  // Uniform in both variables means equal counts: 65536 samples over 64 bins give 1024 each.
  std::vector<double> observed(bins * bins), expected(bins * bins, double{count} / (bins * bins));
  for (const Vec4f& d : out) {
    ASSERT_NEAR(dot3(d, d), 1.0, 1e-5);
    double c = dot3(d, n);
    ASSERT_GE(c, -1e-6);
    // atan2 returns -PI .. PI; the shift makes it 0 .. 2 PI, ready for binning.
    double phi = std::atan2(dot3(d, b), dot3(d, t)) + M_PI;
    // Under the cosine law the chance of a cosine below c is c^2, so equal steps of c^2 are
    // equally likely. For c = 0.8, 0.64 * 8 = 5.12 lands in bin 5. The min catches c^2 = 1 or
    // slightly more from rounding.
    int i = std::min(bins - 1, static_cast<int>(c * c * bins));
    int j = std::min(bins - 1, static_cast<int>(phi / (2 * M_PI) * bins));
    observed[i * bins + j] += 1;
  }
  auto fit = test::chi_square(observed, expected);
  EXPECT_TRUE(fit.passes()) << "chi-square " << fit.statistic << " over " << fit.dof
                            << " degrees of freedom, limit " << fit.limit();
}

}  // namespace
}  // namespace quorrin
