// The host's kernel records and the kernel's declarations of them agree: records written by
// the host are read back field by field through the kernel's names, from the second element
// of each array so that the strides count too.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/records.h"
#include "harness/harness.h"

namespace quorrin::gpu {
namespace {

// Each 32-bit word of the record gets the bits of a distinct float, first, first + 1, ...:
// never a denormal or NaN, which the device might not carry through unchanged.
template <class T>
T numbered(float first) {
  static_assert(sizeof(T) % 4 == 0);
  std::array<float, sizeof(T) / 4> words;
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = first + static_cast<float>(i);
  return std::bit_cast<T>(words);
}

template <class T>
std::vector<std::uint32_t> words_of(const T& record, std::size_t count) {
  std::vector<std::uint32_t> words(count);
  std::memcpy(words.data(), &record, count * 4);
  return words;
}

constexpr std::string_view kEcho = R"wgsl(
@group(0) @binding(16) var<storage, read_write> out: array<u32>;
var<private> at: u32 = 0u;
fn f(v: f32) { out[at] = bitcast<u32>(v); at += 1u; }
fn u(v: u32) { out[at] = v; at += 1u; }
fn f4(v: vec4f) { f(v.x); f(v.y); f(v.z); f(v.w); }
fn u4(v: vec4u) { u(v.x); u(v.y); u(v.z); u(v.w); }
fn i4(v: vec4i) { u4(bitcast<vec4u>(v)); }
fn m4(m: mat4x4f) { f4(m[0]); f4(m[1]); f4(m[2]); f4(m[3]); }
@compute @workgroup_size(1)
fn test() {
  m4(cam.world); m4(cam.projection_inverse); f4(cam.env); u4(cam.frame); f4(cam.misc);
  u4(cam.counts); u4(cam.bvh); f4(cam.lighting); u4(cam.band);
  let inst = instances[1];
  f4(inst.to_object[0]); f4(inst.to_object[1]); f4(inst.to_object[2]);
  u(inst.first_index); u(inst.base_vertex); u(inst.material); u(inst.flags); u(inst.root);
  let v = vertices[1];
  f(v.position.x); f(v.position.y); f(v.position.z); f(v.u);
  f(v.normal.x); f(v.normal.y); f(v.normal.z); f(v.v);
  let m = materials[1];
  f4(m.base); f4(m.emissive); f4(m.params); i4(m.maps); f4(m.alpha); i4(m.maps2); f4(m.coat);
  f4(m.specular);
  for (var i = 0u; i < 16u; i += 1u) { f4(m.uv[i]); }
  let l = lights[1];
  f4(l.radiance_kind); f4(l.position_range); f4(l.direction_cos_outer); f4(l.extra);
  f4(l.half_width); f4(l.half_height);
  let c = env_cells[1];
  f(c.keep); u(c.other); f(c.pdf); f(c.pad);
})wgsl";

TEST(Records, KernelReadsEveryFieldWhereTheHostWroteIt) {
  const auto camera = numbered<GpuCamera>(1000);
  const std::array instances{numbered<GpuInstance>(2000), numbered<GpuInstance>(2100)};
  const std::array vertices{numbered<GpuVertex>(3000), numbered<GpuVertex>(3100)};
  const std::array materials{numbered<GpuMaterial>(4000), numbered<GpuMaterial>(5000)};
  const std::array lights{numbered<GpuLight>(6000), numbered<GpuLight>(6100)};
  const std::array cells{numbered<EnvCell>(7000), numbered<EnvCell>(7100)};

  harness::Kernel kernel(kEcho, harness::NO_HITS);
  kernel.uniform(1, camera).storage(2, instances).storage(3, materials).storage(4, lights);
  kernel.storage(5, vertices).storage(14, cells);
  auto out = kernel.run<std::uint32_t>(60 + 17 + 8 + 96 + 24 + 4, harness::Workgroups{});

  // Expected: each record's words in field order; the instance's padding is not read.
  std::vector<std::uint32_t> expected = words_of(camera, 60);
  for (auto part : {words_of(instances[1], 17), words_of(vertices[1], 8),
                    words_of(materials[1], 96), words_of(lights[1], 24), words_of(cells[1], 4)})
    expected.insert(expected.end(), part.begin(), part.end());
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], expected[i]) << "word " << i;
}

}  // namespace
}  // namespace quorrin::gpu
