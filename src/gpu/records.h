#pragma once
// The records the host writes for the kernel (GpuX is the host image of the kernel's X),
// byte for byte as the kernel's WGSL declares them (shaders/integrator/00_layout.wgsl):
// WGSL's storage and uniform layout rules, vec3f aligned to 16 bytes, little-endian 32-bit
// scalars. Change both sides together; the
// assertions below and the echo test on the device hold them in step.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace quorrin::gpu {

static_assert(std::endian::native == std::endian::little);

inline constexpr std::uint32_t HAS_NORMALS = 1;  // Instance::flags: vertices carry normals
inline constexpr std::uint32_t HAS_UVS = 2;      // Instance::flags: vertices carry uvs

// Detail bits of Camera::bvh[3].
inline constexpr std::uint32_t DETAIL_NORMAL_MAPS = 1;
inline constexpr std::uint32_t DETAIL_CLEARCOAT = 2;
inline constexpr std::uint32_t DETAIL_ALPHA = 4;
inline constexpr std::uint32_t SEE_THROUGH = 8;
inline constexpr std::uint32_t CATCHERS = 16;

inline constexpr std::size_t CAMERA_STRIDE = 256;  // camera blocks in one buffer, one per pass

// The camera block: binding 1, uniform, one block per pass.
struct GpuCamera {
  float world[16] = {};               // camera to world, column-major
  float projection_inverse[16] = {};  // normalised depth -1 (near) to +1 (far)
  float env[4] = {};                  // sky colour or picture multiplier; w: picture bound
  std::uint32_t frame[4] = {};        // sample index, bounce limit, width, height
  float misc[4] = {};                 // y: transparent escapes; z: sky rotation
  std::uint32_t counts[4] = {};       // lamps, sky columns, sky rows, sample index mask
  std::uint32_t bvh[4] = {};          // top root, rect lamps, emissive triangles, detail bits
  float lighting[4] = {};             // emitter weight, brightest bounce, roughness floor
  std::uint32_t band[4] = {};         // first row, rows
};
static_assert(sizeof(GpuCamera) == 240);
static_assert(offsetof(GpuCamera, projection_inverse) == 64 && offsetof(GpuCamera, env) == 128 &&
              offsetof(GpuCamera, frame) == 144 && offsetof(GpuCamera, misc) == 160 &&
              offsetof(GpuCamera, counts) == 176 && offsetof(GpuCamera, bvh) == 192 &&
              offsetof(GpuCamera, lighting) == 208 && offsetof(GpuCamera, band) == 224);

// Binding 2, storage, stride 80.
struct GpuInstance {
  float to_object[3][4] = {};     // world to object, row by row: (m_r0, m_r1, m_r2, t_r)
  std::uint32_t first_index = 0;  // ray-query backend
  std::uint32_t base_vertex = 0;  // ray-query backend
  std::uint32_t material = 0;
  std::uint32_t flags = 0;        // HAS_NORMALS, HAS_UVS
  std::uint32_t root = 0;         // BVH walk backend
  std::uint32_t pad[3] = {};
};
static_assert(sizeof(GpuInstance) == 80);
static_assert(offsetof(GpuInstance, first_index) == 48 &&
              offsetof(GpuInstance, base_vertex) == 52 &&
              offsetof(GpuInstance, material) == 56 && offsetof(GpuInstance, flags) == 60 &&
              offsetof(GpuInstance, root) == 64);

// Binding 5, storage, stride 32: each vec3f shares its 16-byte slot with a uv coordinate.
struct GpuVertex {
  float position[3] = {};
  float u = 0;
  float normal[3] = {};
  float v = 0;
};
static_assert(sizeof(GpuVertex) == 32 && offsetof(GpuVertex, u) == 12 &&
              offsetof(GpuVertex, normal) == 16 && offsetof(GpuVertex, v) == 28);

// Binding 3, storage, stride 384. Map layers are -1 for no map.
struct GpuMaterial {
  float base[4] = {};          // rgb: base colour; a: opacity
  float emissive[4] = {};      // rgb: colour; w: intensity
  float params[4] = {};        // roughness, metalness, transmission, index of refraction
  std::int32_t maps[4] = {};   // layers: base colour, roughness, metalness, emissive
  float alpha[4] = {};         // cutoff, transparent, shadow catcher
  std::int32_t maps2[4] = {};  // layers: normal, alpha, clearcoat, clearcoat roughness
  float coat[4] = {};          // clearcoat, clearcoat roughness, normal scale u, v
  float specular[4] = {};      // rgb: tint; w: strength
  float uv[16][4] = {};        // per map slot, two rows (a, b, c, wrap)
};
static_assert(sizeof(GpuMaterial) == 384);
static_assert(offsetof(GpuMaterial, emissive) == 16 && offsetof(GpuMaterial, params) == 32 &&
              offsetof(GpuMaterial, maps) == 48 && offsetof(GpuMaterial, alpha) == 64 &&
              offsetof(GpuMaterial, maps2) == 80 && offsetof(GpuMaterial, coat) == 96 &&
              offsetof(GpuMaterial, specular) == 112 && offsetof(GpuMaterial, uv) == 128);

// Binding 4, storage, stride 96: a lamp or an emissive triangle (see the kernel's Light).
struct GpuLight {
  float radiance_kind[4] = {};
  float position_range[4] = {};
  float direction_cos_outer[4] = {};
  float extra[4] = {};
  float half_width[4] = {};
  float half_height[4] = {};
};
static_assert(sizeof(GpuLight) == 96);
static_assert(offsetof(GpuLight, position_range) == 16 &&
              offsetof(GpuLight, direction_cos_outer) == 32 && offsetof(GpuLight, extra) == 48 &&
              offsetof(GpuLight, half_width) == 64 && offsetof(GpuLight, half_height) == 80);

// Binding 14, storage, stride 16: one cell of the sky's sampling grid.
struct EnvCell {
  float keep = 0;
  std::uint32_t other = 0;
  float pdf = 0;
  float pad = 0;
};
static_assert(sizeof(EnvCell) == 16 && offsetof(EnvCell, other) == 4 &&
              offsetof(EnvCell, pdf) == 8 && offsetof(EnvCell, pad) == 12);

}  // namespace quorrin::gpu
