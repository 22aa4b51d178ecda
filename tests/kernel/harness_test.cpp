// The kernel test harness: what a kernel test relies on when it runs WGSL on the device.
#include "support/harness.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace quorrin::harness {
namespace {

TEST(Harness, RunsOneInvocationPerOutputElement) {
  Kernel kernel(R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(64)
fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&out)) { return; }
  out[id.x] = id.x * 3u + HAS_UVS;
})wgsl",
                NO_HITS);
  auto out = kernel.run<std::uint32_t>(100);  // two workgroups, the second partly idle
  ASSERT_EQ(out.size(), 100u);
  for (std::uint32_t i = 0; i < 100; ++i) EXPECT_EQ(out[i], i * 3 + 2) << i;
}

TEST(Harness, SetsOverrideConstantsByName) {
  Kernel kernel(R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(1)
fn flags() {
  out[0] = u32(WITH_SEE_THROUGH) | (u32(WITH_CLEARCOAT) << 1u) |
           (u32(WITH_NORMAL_MAPS) << 2u) | (u32(WITH_CATCHERS) << 3u);
})wgsl",
                NO_HITS);
  kernel.entry("flags").constant("WITH_CLEARCOAT", 0).constant("WITH_CATCHERS", 0);
  EXPECT_EQ(kernel.run<std::uint32_t>(1, Workgroups{})[0], 0b0101u);
}

// Inputs at the kernel's own bindings, read through its declarations; a read-write binding
// read back after the run.
TEST(Harness, BindsKernelBindingsAndReadsWritableOnesBack) {
  Kernel kernel(R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@group(0) @binding(17) var<uniform> scale: vec4f;
@compute @workgroup_size(64)
fn test(@builtin(global_invocation_id) id: vec3u) {
  if (id.x >= arrayLength(&out)) { return; }
  out[id.x] = vec4f(env_cells[id.x].pdf, f32(env_cells[id.x].other), 0.0, 0.0) * scale.x;
  accum[id.x] = vec4f(f32(id.x));
})wgsl",
                NO_HITS);
  std::array<float, 8> cells{0.5f, 0, 0.25f, 0, 1.0f, 0, 0.75f, 0};  // keep, other, pdf, pad
  reinterpret_cast<std::uint32_t&>(cells[1]) = 7;
  reinterpret_cast<std::uint32_t&>(cells[5]) = 9;
  std::array<float, 4> scale{2, 0, 0, 0};
  kernel.storage(14, cells).uniform(17, scale);
  kernel.storage(9, std::array<float, 8>{}, Access::ReadWrite);
  auto out = kernel.run<std::array<float, 4>>(2);
  EXPECT_EQ(out[0][0], 0.5f);
  EXPECT_EQ(out[0][1], 14.0f);
  EXPECT_EQ(out[1][0], 1.5f);
  EXPECT_EQ(out[1][1], 18.0f);
  auto accum = kernel.read<float>(9);
  ASSERT_EQ(accum.size(), 8u);
  EXPECT_EQ(accum[4], 1.0f);
}

// The colour maps' sRGB view decodes texels; the data maps' view reads them as stored.
TEST(Harness, BindsTextureArraysWithAnSrgbViewAndTheSampler) {
  Kernel kernel(R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<vec4f>;
@compute @workgroup_size(1)
fn test() {
  out[0] = textureSampleLevel(maps, linear_sampler, vec2f(0.5), 1, 0.0);
  out[1] = textureSampleLevel(colour_maps, linear_sampler, vec2f(0.5), 1, 0.0);
})wgsl",
                NO_HITS);
  Image image;
  image.layers = 2;
  for (std::uint8_t v : {0, 0, 0, 255, 188, 188, 188, 255}) image.texels.push_back(std::byte{v});
  kernel.texture(11, image).sampler(12);
  image.srgb = true;
  kernel.texture(15, image);
  auto out = kernel.run<std::array<float, 4>>(2, Workgroups{});
  EXPECT_NEAR(out[0][0], 188.0f / 255.0f, 1e-3f);
  EXPECT_NEAR(out[1][0], 0.5029f, 2e-3f);  // sRGB 188 in linear light
  EXPECT_EQ(out[1][3], 1.0f);
}

TEST(Harness, ReportsCompileErrorsWithTheCompilersMessages) {
  EXPECT_NONFATAL_FAILURE(
      {
        Kernel kernel("fn broken() -> u32 { return 1.5; }", NO_HITS);
        EXPECT_FALSE(kernel.ok());
        EXPECT_EQ(kernel.run<std::uint32_t>(3), std::vector<std::uint32_t>(3));
      },
      "cannot convert value of type 'abstract-float' to type 'u32'");
}

TEST(Harness, ReportsABindingTheEntryPointCannotUse) {
  Kernel kernel(R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<u32>;
@compute @workgroup_size(64)
fn test() { out[0] = u32(materials[0].base.x); }
)wgsl",
                NO_HITS);
  kernel.uniform(3, std::array<float, 4>{});  // `materials` is a storage buffer
  EXPECT_NONFATAL_FAILURE(kernel.run<std::uint32_t>(1), "the test kernel cannot run");
}

}  // namespace
}  // namespace quorrin::harness
