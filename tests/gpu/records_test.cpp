// The host's kernel records and the kernel's declarations of them agree: records written by
// the host are read back field by field through the kernel's names, from the second element
// of each array so that the strides count too.
#include "upload/records.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "support/harness.h"

namespace quorrin::upload {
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
fn i(v: i32) { u(bitcast<u32>(v)); }
fn f2(v: vec2f) { f(v.x); f(v.y); }
fn f3(v: vec3f) { f(v.x); f(v.y); f(v.z); }
fn f4(v: vec4f) { f(v.x); f(v.y); f(v.z); f(v.w); }
fn m4(m: mat4x4f) { f4(m[0]); f4(m[1]); f4(m[2]); f4(m[3]); }
@compute @workgroup_size(1)
fn test() {
  m4(cam.world); m4(cam.projection_inverse); f3(cam.sky_colour); f(cam.sky_picture);
  u(cam.sample_index); u(cam.bounces); u(cam.width); u(cam.height);
  f(cam.transparent_backdrop); f(cam.sky_rotation);
  u(cam.lamps); u(cam.sky_columns); u(cam.sky_rows); u(cam.sample_mask);
  u(cam.top_root); u(cam.rect_lamps); u(cam.emitters); u(cam.detail);
  f(cam.emitter_weight); f(cam.brightest); f(cam.roughness_floor);
  u(cam.first_row); u(cam.rows); u(cam.block);
  let inst = instances[1];
  f4(inst.to_object[0]); f4(inst.to_object[1]); f4(inst.to_object[2]);
  u(inst.material); u(inst.flags); u(inst.root);
  let v = vertices[1];
  f3(v.position); f(v.u); f3(v.normal); f(v.v);
  let m = materials[1];
  f3(m.base); f(m.opacity); f3(m.emissive); f(m.emissive_intensity);
  f(m.roughness); f(m.metalness); f(m.transmission); f(m.ior);
  i(m.base_map); i(m.roughness_map); i(m.metalness_map); i(m.emissive_map);
  f(m.alpha_cutoff); f(m.transparent); f(m.catcher); f(m.pad);
  i(m.normal_map); i(m.alpha_map); i(m.clearcoat_map); i(m.clearcoat_roughness_map);
  f(m.clearcoat); f(m.clearcoat_roughness); f2(m.normal_scale); f3(m.specular_tint); f(m.specular);
  for (var k = 0u; k < 16u; k += 1u) { f4(m.uv[k]); }
  let l = lights[1];
  f3(l.radiance); f(l.kind); f3(l.position); f(l.range); f3(l.direction); f(l.cos_outer);
  f(l.cos_inner); f(l.radius); f(l.decay); f(l.pad); f3(l.half_width); f(l.seen);
  f3(l.half_height); f(l.area);
  let e = emitter_at(1u);
  f3(e.a); f(e.keep); f3(e.b); u(e.other); f3(e.c); u(e.material);
  f2(e.uv_a); f2(e.uv_b); f2(e.uv_c);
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
  kernel.uniform(BINDING_CAMERA, camera)
      .storage(BINDING_INSTANCES, instances)
      .storage(BINDING_MATERIALS, materials)
      .storage(BINDING_LIGHTS, lights)
      .storage(BINDING_VERTICES, vertices)
      .storage(BINDING_SKY_CELLS, cells);

  // Expected: each record's words in field order; the padding at the end of the instance is
  // not read. The emitter view of the second light converts its two indices to integers.
  std::vector<std::uint32_t> expected = words_of(camera, 56);
  for (auto part : {words_of(instances[1], 15), words_of(vertices[1], 8),
                    words_of(materials[1], 96), words_of(lights[1], 24)})
    expected.insert(expected.end(), part.begin(), part.end());
  const auto emitter = std::bit_cast<GpuEmitter>(lights[1]);
  auto floats = [&](std::span<const float> values) {
    for (float v : values) expected.push_back(std::bit_cast<std::uint32_t>(v));
  };
  floats(emitter.a);
  floats({&emitter.keep, 1});
  floats(emitter.b);
  expected.push_back(static_cast<std::uint32_t>(emitter.other));
  floats(emitter.c);
  expected.push_back(static_cast<std::uint32_t>(emitter.material));
  floats(emitter.uv_a);
  floats(emitter.uv_b);
  floats(emitter.uv_c);
  const auto cell = words_of(cells[1], 4);
  expected.insert(expected.end(), cell.begin(), cell.end());

  auto out = kernel.run<std::uint32_t>(expected.size(), harness::Workgroups{});
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], expected[i]) << "word " << i;
}

}  // namespace
}  // namespace quorrin::upload
