#pragma once
// Host images of the records that the shading tests bind: materials, instances, vertices
// and the walk backend's triangles, laid out as the kernel reads them.
#include <array>
#include <cstddef>
#include <cstdint>

namespace quorrin::test {

using Vec4 = std::array<float, 4>;

// The eight map slots' uv transform rows (a, b, c, wrap): identity, repeat.
constexpr std::array<Vec4, 16> identity_uv() {
  std::array<Vec4, 16> uv{};
  for (std::size_t s = 0; s < 8; ++s) {
    uv[2 * s] = {1, 0, 0, 0};
    uv[2 * s + 1] = {0, 1, 0, 0};
  }
  return uv;
}

struct MaterialRecord {  // binding 3, stride 384
  Vec4 base = {0.8f, 0.8f, 0.8f, 1};
  Vec4 emissive = {0, 0, 0, 0};
  Vec4 params = {0.5f, 0, 0, 1.5f};  // roughness, metalness, transmission, ior
  std::array<std::int32_t, 4> maps = {-1, -1, -1, -1};
  Vec4 alpha = {0, 0, 0, 0};  // cutoff, transparent, catcher
  std::array<std::int32_t, 4> maps2 = {-1, -1, -1, -1};
  Vec4 coat = {0, 0, 1, 1};  // clearcoat, its roughness, normal scale u, v
  Vec4 specular = {1, 1, 1, 1};
  std::array<Vec4, 16> uv = identity_uv();
};
static_assert(sizeof(MaterialRecord) == 384 && offsetof(MaterialRecord, uv) == 128);

struct InstanceRecord {  // binding 2, stride 80
  std::array<Vec4, 3> to_object = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  std::uint32_t first_index = 0, base_vertex = 0, material = 0, flags = 0;
  std::uint32_t root = 0, pad[3] = {};
};
static_assert(sizeof(InstanceRecord) == 80);

struct VertexRecord {  // binding 5, stride 32
  float position[3] = {};
  float u = 0;
  float normal[3] = {};
  float v = 0;
};
static_assert(sizeof(VertexRecord) == 32);

struct TriRecord {  // binding 7 of the walk backend, stride 48: corner, edges, vertex indices
  float v0[3] = {};
  std::uint32_t i0 = 0;
  float e1[3] = {};
  std::uint32_t i1 = 0;
  float e2[3] = {};
  std::uint32_t i2 = 0;
};
static_assert(sizeof(TriRecord) == 48);

}  // namespace quorrin::test
