// The kernel's own declarations. The text opens with what host and kernel share (generated
// from shaders/shared.table: the records, binding numbers, detail bits and the BVH's limits);
// this file follows it, and the tracing backend (bvh.wgsl) follows this file, separated by one
// line feed. The backend supplies:
//   fn trace_ray(origin: vec3f, dir: vec3f, t_max: f32, any_hit: bool) -> Hit
//     the first hit before t_max (t in units of dir's length), or with any_hit any hit;
//   fn hit_vertices(hit: Hit, inst: Instance) -> vec3u
//     the indices into `vertices` of the triangle that the hit names;
//   its own two bindings: BINDING_NODES `nodes` and BINDING_TRIS `tris`.

// ==== Data layout ===========================================================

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

// What a backend reports of a ray; no byte layout.
struct Hit {
  found: bool,
  t: f32,               // in units of the ray direction's length
  instance: u32,        // index into `instances`
  primitive: u32,       // index into `tris`
  barycentrics: vec2f,  // weights of the second and third vertices
}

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
const MAX_PASS_THROUGH: i32 = 16;  // see-through surfaces per path, surfaces per shadow ray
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
override WITH_LENS: bool = true;
// For the denoiser: passes also keep the shown picture and the first surface's guides.
override WITH_GUIDES: bool = false;

// Bench only: each pass stores, in place of the pixel's mean, the mean per path of the rays
// traced (closest-hit, any-hit), the inner nodes visited and the triangles tested.
override COUNTERS: bool = false;
var<private> counted: vec4u;

// Bench only: every ray is walked twice, so that the extra time is the walk's own time on
// exactly the rays that the normal kernel traces.
override WALK_TWICE: bool = false;
