#pragma once
// The records the host writes for the kernel (GpuX is the host image of the kernel's X), byte
// for byte as the kernel declares them: both sides are generated from shaders/shared.table
// (the records, binding numbers and detail bits in shaders/shared.h). Here: what only the host
// needs of them.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "shaders/shared.h"

namespace quorrin::upload {

static_assert(std::endian::native == std::endian::little);

// Per pixel of the guides (BINDING_GUIDES): the shown picture, albedo and moment, normal and
// distance, the mean of the even samples (vec4f each).
inline constexpr std::uint64_t GUIDE_BYTES = 64;

inline constexpr std::size_t CAMERA_STRIDE = 256;  // camera blocks in one buffer, one per pass

// Two vertex colours (linear red, green, blue, alpha) in the place of one vertex record, after
// every mesh's vertices in the same buffer: the even colour in position and u, the odd one in
// normal and v.
struct GpuColourPair {
  std::array<std::array<float, 4>, 2> colours{};
};
static_assert(sizeof(GpuColourPair) == sizeof(GpuVertex));

inline constexpr float EMITTER_KIND = 4;  // GpuLight::kind of an emissive triangle

// An emissive triangle in a lamp's record: the kernel reads it through `emitter_at`, which
// names the GpuLight field that holds each of these.
struct GpuEmitter {
  std::array<float, 3> unused{};
  float kind = EMITTER_KIND;
  std::array<float, 3> a{};  // world-space corners
  float keep = 0;            // the alias cell: keep this triangle with this probability,
  std::array<float, 3> b{};
  float other = 0;  // else take this one
  std::array<float, 3> c{};
  float material = 0;
  std::array<float, 2> uv_a{};
  std::array<float, 2> uv_b{};
  std::array<float, 2> uv_c{};
  std::array<float, 2> pad{};
};
static_assert(sizeof(GpuEmitter) == sizeof(GpuLight));
static_assert(offsetof(GpuEmitter, kind) == offsetof(GpuLight, kind) &&
              offsetof(GpuEmitter, a) == offsetof(GpuLight, position) &&
              offsetof(GpuEmitter, keep) == offsetof(GpuLight, range) &&
              offsetof(GpuEmitter, b) == offsetof(GpuLight, direction) &&
              offsetof(GpuEmitter, other) == offsetof(GpuLight, cos_outer) &&
              offsetof(GpuEmitter, c) == offsetof(GpuLight, cos_inner) &&
              offsetof(GpuEmitter, material) == offsetof(GpuLight, pad) &&
              offsetof(GpuEmitter, uv_a) == offsetof(GpuLight, half_width) &&
              offsetof(GpuEmitter, uv_b) == offsetof(GpuLight, half_width) + 8 &&
              offsetof(GpuEmitter, uv_c) == offsetof(GpuLight, half_height));

}  // namespace quorrin::upload
