// Backend contract. The tracing backend (bvh.wgsl) stands before this text, separated by one
// line feed, and supplies:
//   fn trace_ray(origin: vec3f, dir: vec3f, t_max: f32, any_hit: bool) -> Hit
//     the first hit before t_max (t in units of dir's length), or with any_hit any hit;
//   fn hit_vertices(hit: Hit, inst: Instance) -> vec3u
//     the indices into `vertices` of the triangle that the hit names;
//   its own two bindings: BINDING_NODES `nodes` and BINDING_TRIS `tris`.
// The host mirrors every record below that it writes, and the binding numbers
// (src/upload/records.h), with the same sizes and offsets; change both together.

// ==== Data layout ===========================================================

// Per-pass parameters; several 224-byte blocks sit at a 256-byte stride in one buffer and
// the dynamic offset picks this pass's block.
struct Camera {
  world: mat4x4f,               // camera to world
  projection_inverse: mat4x4f,  // normalised depth from -1 (near) to +1 (far)
  sky_colour: vec3f,            // the sky's colour, or its picture's multiplier
  sky_picture: f32,             // 1 with a sky picture
  sample_index: u32,            // of this pass
  bounces: u32,                 // the bounce limit
  width: u32,
  height: u32,
  transparent_backdrop: f32,    // 1 when escaping camera rays are transparent
  sky_rotation: f32,            // about the vertical, radians
  lamps: u32,                   // lamps at the start of `lights`, rect lamps first
  sky_columns: u32,             // of the sky's sampling grid; 0 without a sky picture
  sky_rows: u32,
  sample_mask: u32,             // sample index mask of the sampling sequence
  top_root: u32,                // root entry of the top-level BVH
  rect_lamps: u32,
  emitters: u32,                // emissive triangles after the lamps in `lights`
  detail: u32,                  // DETAIL_* and the other detail bits
  emitter_weight: f32,          // the emitters' total weight
  brightest: f32,               // the brightest contribution one bounce may bring
  roughness_floor: f32,
  first_row: u32,               // of this dispatch
  rows: u32,                    // that this dispatch covers
  block: u32,                   // above 1: a preview, one path per block x block pixels
}

struct Instance {
  to_object: array<vec4f, 3>,  // world to object, row by row: (m_r0, m_r1, m_r2, t_r)
  material: u32,
  flags: u32,                  // HAS_NORMALS, HAS_UVS, HAS_COLOURS
  root: u32,                   // root entry of the mesh's own BVH
  colours: u32,                // with HAS_COLOURS, see vertex_colour
}

struct Vertex {
  position: vec3f,  // object space
  u: f32,
  normal: vec3f,    // object space, not necessarily unit length
  v: f32,
}

// Map layers index `maps`/`colour_maps`; -1 is no map.
struct Material {
  base: vec3f,                    // base colour
  opacity: f32,
  emissive: vec3f,                // colour
  emissive_intensity: f32,
  roughness: f32,
  metalness: f32,
  transmission: f32,
  ior: f32,                       // index of refraction
  base_map: i32,                  // the map layers of SLOT_BASE to SLOT_EMISSIVE
  roughness_map: i32,
  metalness_map: i32,
  emissive_map: i32,
  alpha_cutoff: f32,              // alpha-test cutoff, 0: none
  transparent: f32,               // 1 when transparent
  catcher: f32,                   // 1 for a shadow catcher
  pad: f32,
  normal_map: i32,                // the map layers of SLOT_NORMAL to SLOT_CLEARCOAT_ROUGHNESS
  alpha_map: i32,
  clearcoat_map: i32,
  clearcoat_roughness_map: i32,
  clearcoat: f32,
  clearcoat_roughness: f32,
  normal_scale: vec2f,            // along the two tangents
  specular_tint: vec3f,
  specular: f32,                  // specular strength
  uv: array<vec4f, 16>,  // per SLOT_*: two rows (a, b, c, wrap) of the slot's uv transform
}

// A lamp (the first cam.lamps entries, rect lamps first) or an emissive triangle (the next
// cam.emitters entries, read through `emitter_at` as an `Emitter`).
struct Light {
  radiance: vec3f,
  kind: f32,          // 0 directional, 1 point, 2 spot, 3 rect; 4 marks an emissive triangle
  position: vec3f,    // or a rect's centre
  range: f32,
  direction: vec3f,   // or a rect's normal
  cos_outer: f32,
  cos_inner: f32,
  radius: f32,
  decay: f32,
  pad: f32,           // unused by lamps
  half_width: vec3f,  // rect
  seen: f32,          // rect: 1 when visible to the camera
  half_height: vec3f, // rect
  area: f32,          // rect
}

// An emissive triangle as its Light record holds it: world-space corners, the alias cell by
// which it is picked, its material and its corners' uvs; each field names the Light field
// that holds it. No byte layout of its own.
struct Emitter {
  a: vec3f,        // position
  keep: f32,       // range
  b: vec3f,        // direction
  other: u32,      // cos_outer
  c: vec3f,        // cos_inner, radius, decay
  material: u32,   // pad
  uv_a: vec2f,     // half_width.xy
  uv_b: vec2f,     // half_width.z, seen
  uv_c: vec2f,     // half_height.xy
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
  primitive: u32,       // index into `tris`
  barycentrics: vec2f,  // weights of the second and third vertices
}

const BINDING_CAMERA: u32 = 1u;
const BINDING_INSTANCES: u32 = 2u;
const BINDING_MATERIALS: u32 = 3u;
const BINDING_LIGHTS: u32 = 4u;
const BINDING_VERTICES: u32 = 5u;
const BINDING_GUIDES: u32 = 8u;
const BINDING_ACCUM: u32 = 9u;
const BINDING_OUTPUT: u32 = 10u;
const BINDING_MAPS: u32 = 11u;
const BINDING_SAMPLER: u32 = 12u;
const BINDING_SKY: u32 = 13u;
const BINDING_SKY_CELLS: u32 = 14u;
const BINDING_COLOUR_MAPS: u32 = 15u;

@group(0) @binding(BINDING_CAMERA) var<uniform> cam: Camera;
@group(0) @binding(BINDING_INSTANCES) var<storage, read> instances: array<Instance>;
@group(0) @binding(BINDING_MATERIALS) var<storage, read> materials: array<Material>;
@group(0) @binding(BINDING_LIGHTS) var<storage, read> lights: array<Light>;
@group(0) @binding(BINDING_VERTICES) var<storage, read> vertices: array<Vertex>;
@group(0) @binding(BINDING_ACCUM) var<storage, read_write> accum: array<vec4f>;
@group(0) @binding(BINDING_OUTPUT) var output: texture_storage_2d<rgba16float, write>;
@group(0) @binding(BINDING_MAPS) var maps: texture_2d_array<f32>;
@group(0) @binding(BINDING_SAMPLER) var linear_sampler: sampler;
@group(0) @binding(BINDING_SKY) var env_map: texture_2d<f32>;
@group(0) @binding(BINDING_SKY_CELLS) var<storage, read> env_cells: array<EnvCell>;
@group(0) @binding(BINDING_COLOUR_MAPS) var colour_maps: texture_2d_array<f32>;

const PI: f32 = 3.14159265358979;
const HAS_NORMALS: u32 = 1u;
const HAS_UVS: u32 = 2u;
const HAS_COLOURS: u32 = 4u;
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
override WITH_VERTEX_COLOURS: bool = true;
// For the denoiser: passes also keep the shown picture and the first surface's guides.
override WITH_GUIDES: bool = false;

// Bench only: each pass stores, in place of the pixel's mean, the mean per path of the rays
// traced (closest-hit, any-hit), the inner nodes visited and the triangles tested.
override COUNTERS: bool = false;
var<private> counted: vec4u;

// Bench only: every ray is walked twice, so that the extra time is the walk's own time on
// exactly the rays that the normal kernel traces.
override WALK_TWICE: bool = false;
