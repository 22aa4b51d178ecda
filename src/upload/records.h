#pragma once
// The records the host writes for the kernel (GpuX is the host image of the kernel's X),
// byte for byte as the kernel's WGSL declares them (shaders/integrator/layout.wgsl):
// WGSL's storage and uniform layout rules, vec3f aligned to 16 bytes, little-endian 32-bit
// scalars. Change both sides together; the
// assertions below and the echo test on the device hold them in step.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace quorrin::upload {

static_assert(std::endian::native == std::endian::little);

// The trace kernel's bindings, numbered as its BINDING_* constants number them.
inline constexpr std::uint32_t BINDING_CAMERA = 1;
inline constexpr std::uint32_t BINDING_INSTANCES = 2;
inline constexpr std::uint32_t BINDING_MATERIALS = 3;
inline constexpr std::uint32_t BINDING_LIGHTS = 4;
inline constexpr std::uint32_t BINDING_VERTICES = 5;
inline constexpr std::uint32_t BINDING_NODES = 6;   // BVH walk backend (shaders/bvh.wgsl)
inline constexpr std::uint32_t BINDING_TRIS = 7;    // BVH walk backend
inline constexpr std::uint32_t BINDING_GUIDES = 8;  // the denoiser's guides
// Per pixel of the guides: the shown picture, albedo and moment, normal and distance, the mean
// of the even samples (vec4f each).
inline constexpr std::uint64_t GUIDE_BYTES = 64;
inline constexpr std::uint32_t BINDING_ACCUM = 9;
inline constexpr std::uint32_t BINDING_OUTPUT = 10;
inline constexpr std::uint32_t BINDING_MAPS = 11;
inline constexpr std::uint32_t BINDING_SAMPLER = 12;
inline constexpr std::uint32_t BINDING_SKY = 13;
inline constexpr std::uint32_t BINDING_SKY_CELLS = 14;
inline constexpr std::uint32_t BINDING_COLOUR_MAPS = 15;

inline constexpr std::uint32_t HAS_NORMALS = 1;  // Instance::flags: vertices carry normals
inline constexpr std::uint32_t HAS_UVS = 2;      // Instance::flags: vertices carry uvs
inline constexpr std::uint32_t HAS_COLOURS = 4;  // Instance::flags: the mesh has vertex colours

// Detail bits of Camera::detail.
inline constexpr std::uint32_t DETAIL_NORMAL_MAPS = 1;
inline constexpr std::uint32_t DETAIL_CLEARCOAT = 2;
inline constexpr std::uint32_t DETAIL_ALPHA = 4;
inline constexpr std::uint32_t SEE_THROUGH = 8;
inline constexpr std::uint32_t CATCHERS = 16;

inline constexpr std::size_t CAMERA_STRIDE = 256;  // camera blocks in one buffer, one per pass

// The camera block: uniform, one block per pass.
struct GpuCamera {
  std::array<float, 16> world{};               // camera to world, column-major
  std::array<float, 16> projection_inverse{};  // normalised depth -1 (near) to +1 (far)
  std::array<float, 3> sky_colour{};           // or the sky picture's multiplier
  float sky_picture = 0;                       // 1 with a sky picture
  std::uint32_t sample_index = 0;
  std::uint32_t bounces = 0;  // the bounce limit
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float transparent_backdrop = 0;  // 1 when escaping camera rays are transparent
  float sky_rotation = 0;          // radians
  std::uint32_t lamps = 0;
  std::uint32_t sky_columns = 0;  // 0 without a sky picture
  std::uint32_t sky_rows = 0;
  std::uint32_t sample_mask = 0;
  std::uint32_t top_root = 0;
  std::uint32_t rect_lamps = 0;
  std::uint32_t emitters = 0;  // emissive triangles
  std::uint32_t detail = 0;    // DETAIL_NORMAL_MAPS, ..., CATCHERS
  float emitter_weight = 0;
  float brightest = 0;  // the brightest contribution one bounce may bring
  float roughness_floor = 0;
  std::uint32_t first_row = 0;  // of this dispatch
  std::uint32_t rows = 0;
  std::uint32_t block = 0;  // above 1: a preview, one path per block x block pixels
};
static_assert(sizeof(GpuCamera) == 224);
static_assert(offsetof(GpuCamera, projection_inverse) == 64 &&
              offsetof(GpuCamera, sky_colour) == 128 && offsetof(GpuCamera, sky_picture) == 140 &&
              offsetof(GpuCamera, sample_index) == 144 && offsetof(GpuCamera, bounces) == 148 &&
              offsetof(GpuCamera, width) == 152 && offsetof(GpuCamera, height) == 156 &&
              offsetof(GpuCamera, transparent_backdrop) == 160 &&
              offsetof(GpuCamera, sky_rotation) == 164 && offsetof(GpuCamera, lamps) == 168 &&
              offsetof(GpuCamera, sky_columns) == 172 && offsetof(GpuCamera, sky_rows) == 176 &&
              offsetof(GpuCamera, sample_mask) == 180 && offsetof(GpuCamera, top_root) == 184 &&
              offsetof(GpuCamera, rect_lamps) == 188 && offsetof(GpuCamera, emitters) == 192 &&
              offsetof(GpuCamera, detail) == 196 && offsetof(GpuCamera, emitter_weight) == 200 &&
              offsetof(GpuCamera, brightest) == 204 &&
              offsetof(GpuCamera, roughness_floor) == 208 &&
              offsetof(GpuCamera, first_row) == 212 && offsetof(GpuCamera, rows) == 216 &&
              offsetof(GpuCamera, block) == 220);

// Storage, stride 64.
struct GpuInstance {
  std::array<std::array<float, 4>, 3> to_object{};  // world to object, rows (m_r0, m_r1, m_r2, t_r)
  std::uint32_t material = 0;
  std::uint32_t flags = 0;  // HAS_NORMALS, HAS_UVS
  std::uint32_t root = 0;   // root entry of the mesh's own BVH
  // With HAS_COLOURS: vertex i's colour is half (i + colours) & 1 of the vertex record
  // (i + colours) >> 1 (see GpuColourPair).
  std::uint32_t colours = 0;
};
static_assert(sizeof(GpuInstance) == 64);
static_assert(offsetof(GpuInstance, material) == 48 && offsetof(GpuInstance, flags) == 52 &&
              offsetof(GpuInstance, root) == 56 && offsetof(GpuInstance, colours) == 60);

// Storage, stride 32: each vec3f shares its 16-byte slot with a uv coordinate.
struct GpuVertex {
  std::array<float, 3> position{};
  float u = 0;
  std::array<float, 3> normal{};
  float v = 0;
};
static_assert(sizeof(GpuVertex) == 32 && offsetof(GpuVertex, u) == 12 &&
              offsetof(GpuVertex, normal) == 16 && offsetof(GpuVertex, v) == 28);

// Two vertex colours (linear red, green, blue, alpha) in the place of one vertex record, after
// every mesh's vertices in the same buffer: the even colour in position and u, the odd one in
// normal and v.
struct GpuColourPair {
  std::array<std::array<float, 4>, 2> colours{};
};
static_assert(sizeof(GpuColourPair) == sizeof(GpuVertex));

// Storage, stride 384. Map layers are -1 for no map.
struct GpuMaterial {
  std::array<float, 3> base{};  // colour
  float opacity = 0;
  std::array<float, 3> emissive{};  // colour
  float emissive_intensity = 0;
  float roughness = 0;
  float metalness = 0;
  float transmission = 0;
  float ior = 0;  // index of refraction
  std::int32_t base_map = 0;
  std::int32_t roughness_map = 0;
  std::int32_t metalness_map = 0;
  std::int32_t emissive_map = 0;
  float alpha_cutoff = 0;  // 0: no alpha test
  float transparent = 0;   // 1 when transparent
  float catcher = 0;       // 1 for a shadow catcher
  float pad = 0;
  std::int32_t normal_map = 0;
  std::int32_t alpha_map = 0;
  std::int32_t clearcoat_map = 0;
  std::int32_t clearcoat_roughness_map = 0;
  float clearcoat = 0;
  float clearcoat_roughness = 0;
  std::array<float, 2> normal_scale{};  // along the two tangents
  std::array<float, 3> specular_tint{};
  float specular = 0;                         // strength
  std::array<std::array<float, 4>, 16> uv{};  // per map slot, two rows (a, b, c, wrap)
};
static_assert(sizeof(GpuMaterial) == 384);
static_assert(
    offsetof(GpuMaterial, opacity) == 12 && offsetof(GpuMaterial, emissive) == 16 &&
    offsetof(GpuMaterial, emissive_intensity) == 28 && offsetof(GpuMaterial, roughness) == 32 &&
    offsetof(GpuMaterial, metalness) == 36 && offsetof(GpuMaterial, transmission) == 40 &&
    offsetof(GpuMaterial, ior) == 44 && offsetof(GpuMaterial, base_map) == 48 &&
    offsetof(GpuMaterial, roughness_map) == 52 && offsetof(GpuMaterial, metalness_map) == 56 &&
    offsetof(GpuMaterial, emissive_map) == 60 && offsetof(GpuMaterial, alpha_cutoff) == 64 &&
    offsetof(GpuMaterial, transparent) == 68 && offsetof(GpuMaterial, catcher) == 72 &&
    offsetof(GpuMaterial, normal_map) == 80 && offsetof(GpuMaterial, alpha_map) == 84 &&
    offsetof(GpuMaterial, clearcoat_map) == 88 &&
    offsetof(GpuMaterial, clearcoat_roughness_map) == 92 &&
    offsetof(GpuMaterial, clearcoat) == 96 && offsetof(GpuMaterial, clearcoat_roughness) == 100 &&
    offsetof(GpuMaterial, normal_scale) == 104 && offsetof(GpuMaterial, specular_tint) == 112 &&
    offsetof(GpuMaterial, specular) == 124 && offsetof(GpuMaterial, uv) == 128);

// Storage, stride 96: a lamp. Emissive triangles share the buffer as GpuEmitter.
struct GpuLight {
  std::array<float, 3> radiance{};
  float kind = 0;                   // 0 directional, 1 point, 2 spot, 3 rect
  std::array<float, 3> position{};  // or a rect's centre
  float range = 0;
  std::array<float, 3> direction{};  // or a rect's normal
  float cos_outer = 0;
  float cos_inner = 0;
  float radius = 0;
  float decay = 0;
  float pad = 0;
  std::array<float, 3> half_width{};   // rect
  float seen = 0;                      // rect: 1 when visible to the camera
  std::array<float, 3> half_height{};  // rect
  float area = 0;                      // rect
};
static_assert(sizeof(GpuLight) == 96);
static_assert(offsetof(GpuLight, kind) == 12 && offsetof(GpuLight, position) == 16 &&
              offsetof(GpuLight, range) == 28 && offsetof(GpuLight, direction) == 32 &&
              offsetof(GpuLight, cos_outer) == 44 && offsetof(GpuLight, cos_inner) == 48 &&
              offsetof(GpuLight, radius) == 52 && offsetof(GpuLight, decay) == 56 &&
              offsetof(GpuLight, pad) == 60 && offsetof(GpuLight, half_width) == 64 &&
              offsetof(GpuLight, seen) == 76 && offsetof(GpuLight, half_height) == 80 &&
              offsetof(GpuLight, area) == 92);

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

// Storage, stride 16: one cell of the sky's sampling grid.
struct EnvCell {
  float keep = 0;
  std::uint32_t other = 0;
  float pdf = 0;
  float pad = 0;
};
static_assert(sizeof(EnvCell) == 16 && offsetof(EnvCell, other) == 4 &&
              offsetof(EnvCell, pdf) == 8 && offsetof(EnvCell, pad) == 12);

}  // namespace quorrin::upload
