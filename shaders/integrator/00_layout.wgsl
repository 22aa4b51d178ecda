// Backend contract. A tracing backend (query.wgsl or bvh.wgsl) stands before this text,
// separated by one line feed, and supplies:
//   fn trace_ray(origin: vec3f, dir: vec3f, t_max: f32, any_hit: bool) -> Hit
//     the first hit before t_max (t in units of dir's length), or with any_hit any hit;
//   fn hit_vertices(hit: Hit, inst: Instance) -> vec3u
//     the indices into `vertices` of the triangle that the hit names;
//   its own two bindings: 6 `nodes` and 7 `tris` (BVH walk), or 0 `tlas` and 8 `indices`
//   (ray queries), whose directive then opens the whole kernel text.
// The host mirrors every record below that it writes (src/gpu/records.h), with the same
// sizes and offsets; change both together.

// ==== Data layout ===========================================================

// Per-pass parameters; several 240-byte blocks sit at a 256-byte stride in one buffer and
// the dynamic offset picks this pass's block.
struct Camera {
  world: mat4x4f,               // camera to world
  projection_inverse: mat4x4f,  // normalised depth from -1 (near) to +1 (far)
  env: vec4f,       // rgb: sky colour, or the sky picture's multiplier; w: 1 with a picture
  frame: vec4u,     // sample index of this pass, bounce limit, width, height
  misc: vec4f,      // y: 1 when escaping camera rays are transparent; z: sky rotation (radians)
  counts: vec4u,    // lamps, sky grid columns, sky grid rows, sample index mask
  bvh: vec4u,       // top root entry, rect lamps, emissive triangles, detail bits
  lighting: vec4f,  // emitters' total weight, brightest one bounce may bring, roughness floor
  band: vec4u,      // first row of this dispatch, rows it covers
}

struct Instance {
  to_object: array<vec4f, 3>,  // world to object, row by row: (m_r0, m_r1, m_r2, t_r)
  first_index: u32,            // the mesh's first element in `indices` (ray queries)
  base_vertex: u32,            // added to the mesh's indices (ray queries)
  material: u32,
  flags: u32,                  // HAS_NORMALS, HAS_UVS
  root: u32,                   // root entry of the mesh's own BVH (BVH walk)
}

struct Vertex {
  position: vec3f,  // object space
  u: f32,
  normal: vec3f,    // object space, not necessarily unit length
  v: f32,
}

// Map layers index `maps`/`colour_maps`; -1 is no map.
struct Material {
  base: vec4f,      // rgb: base colour; a: opacity
  emissive: vec4f,  // rgb: colour; w: intensity
  params: vec4f,    // roughness, metalness, transmission, index of refraction
  maps: vec4i,      // layers: base colour, roughness, metalness, emissive
  alpha: vec4f,     // alpha-test cutoff (0: none), transparent (1), shadow catcher (1)
  maps2: vec4i,     // layers: normal, alpha, clearcoat, clearcoat roughness
  coat: vec4f,      // clearcoat, clearcoat roughness, normal scale along the two tangents
  specular: vec4f,  // rgb: specular tint; w: specular strength
  uv: array<vec4f, 16>,  // per SLOT_*: two rows (a, b, c, wrap) of the slot's uv transform
}

// A lamp (the first cam.counts.x entries, rect lamps first) or an emissive triangle (the
// next cam.bvh.z entries, in world space, with its alias cell).
struct Light {
  radiance_kind: vec4f,        // lamp: radiance, kind (0 directional, 1 point, 2 spot, 3 rect)
  position_range: vec4f,       // lamp: position or centre, range | triangle: corner a, keep
  direction_cos_outer: vec4f,  // lamp: direction or rect normal, cos outer | corner b, other
  extra: vec4f,                // lamp: cos inner, radius, decay | triangle: corner c, material
  half_width: vec4f,           // rect: half-width, visible to camera | uv of a, uv of b
  half_height: vec4f,          // rect: half-height, area | uv of c
}

// One cell of the sky's sampling grid (Walker's alias method), row 0 at the bottom.
struct EnvCell {
  keep: f32,
  other: u32,
  pdf: f32,
  pad: f32,
}

// What a backend reports of a ray; no byte layout.
struct Hit {
  found: bool,
  t: f32,               // in units of the ray direction's length
  instance: u32,        // index into `instances`
  primitive: u32,       // ray queries: triangle within its mesh; BVH walk: index into `tris`
  barycentrics: vec2f,  // weights of the second and third vertices
}

@group(0) @binding(1) var<uniform> cam: Camera;
@group(0) @binding(2) var<storage, read> instances: array<Instance>;
@group(0) @binding(3) var<storage, read> materials: array<Material>;
@group(0) @binding(4) var<storage, read> lights: array<Light>;
@group(0) @binding(5) var<storage, read> vertices: array<Vertex>;
@group(0) @binding(9) var<storage, read_write> accum: array<vec4f>;
@group(0) @binding(10) var output: texture_storage_2d<rgba16float, write>;
@group(0) @binding(11) var maps: texture_2d_array<f32>;
@group(0) @binding(12) var linear_sampler: sampler;
@group(0) @binding(13) var env_map: texture_2d<f32>;
@group(0) @binding(14) var<storage, read> env_cells: array<EnvCell>;
@group(0) @binding(15) var colour_maps: texture_2d_array<f32>;

const PI: f32 = 3.14159265358979;
const HAS_NORMALS: u32 = 1u;
const HAS_UVS: u32 = 2u;
const MAX_PASS_THROUGH: i32 = 16;  // see-through surfaces per path, surfaces per shadow ray
const DETAIL_NORMAL_MAPS: u32 = 1u;
const DETAIL_CLEARCOAT: u32 = 2u;
const DETAIL_ALPHA: u32 = 4u;
const SEE_THROUGH: u32 = 8u;       // only with DETAIL_ALPHA: shadow rays go hit by hit
const CATCHERS: u32 = 16u;         // `accum` holds the catcher sums after the picture
const COAT_F0: f32 = 0.04;
const SLOT_BASE: u32 = 0u;
const SLOT_ROUGHNESS: u32 = 1u;
const SLOT_METALNESS: u32 = 2u;
const SLOT_EMISSIVE: u32 = 3u;
const SLOT_NORMAL: u32 = 4u;
const SLOT_ALPHA: u32 = 5u;
const SLOT_CLEARCOAT: u32 = 6u;
const SLOT_CLEARCOAT_ROUGHNESS: u32 = 7u;
const MAP_SIDE: f32 = 1024.0;      // texels on a side of every map layer

// Set per pipeline by the host; a switch compiled off removes its feature whatever the
// detail bits say, and frees the registers its code would hold.
override WITH_SEE_THROUGH: bool = true;
override WITH_CLEARCOAT: bool = true;
override WITH_NORMAL_MAPS: bool = true;
override WITH_CATCHERS: bool = true;

