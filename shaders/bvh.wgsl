// ==== BVH walk backend =======================================================
// Traces rays through two levels of hierarchies built on the host: one tree over the
// placed instances in world space, and one tree per mesh in the mesh's own space. Both
// live in `nodes`; the meshes' triangles live in `tris` in leaf order.

const NO_NODE: u32 = 0xffffffffu;
const LEAF_SHIFT: u32 = 28u;
const INDEX_MASK: u32 = 0x0fffffffu;
const FAR: f32 = 1e30;        // no hit, no box entry
const TOP_STACK: u32 = 32u;   // the deepest the host builds the top tree
const MESH_STACK: u32 = 64u;  // the deepest the host builds a mesh tree
const STACK: u32 = 96u;       // one stack serves a top-tree walk and the mesh walk below it

// An inner node: two children, each a box and an entry (count << 28 | index).
struct Node {
  a_min: vec3f,
  a: u32,
  a_max: vec3f,
  b: u32,
  b_min: vec3f,
  pad0: u32,
  b_max: vec3f,
  pad1: u32,
}

// A triangle in its mesh's space: first corner, two edges, absolute vertex indices.
struct Tri {
  v0: vec3f,
  i0: u32,
  e1: vec3f,
  i1: u32,
  e2: vec3f,
  i2: u32,
}

const BINDING_NODES: u32 = 6u;
const BINDING_TRIS: u32 = 7u;
@group(0) @binding(BINDING_NODES) var<storage, read> nodes: array<Node>;
@group(0) @binding(BINDING_TRIS) var<storage, read> tris: array<Tri>;

// 1 / d with tiny components pushed away from zero, so the slab test never meets an
// infinity (or a NaN from 0 × infinity). Negative zero counts as positive.
fn inverse_dir(d: vec3f) -> vec3f {
  let tiny = select(vec3f(-1e-20), vec3f(1e-20), d >= vec3f(0.0));
  return 1.0 / select(d, tiny, abs(d) < vec3f(1e-20));
}

// Where the ray enters the box (0 when it starts inside), or FAR when it misses the box
// before t_far.
fn box_distance(lo: vec3f, hi: vec3f, o: vec3f, inv: vec3f, t_far: f32) -> f32 {
  let t0 = (lo - o) * inv;
  let t1 = (hi - o) * inv;
  let enter = min(t0, t1);
  let leave = max(t0, t1);
  let near = max(max(max(enter.x, enter.y), enter.z), 0.0);
  let far = min(min(min(leave.x, leave.y), leave.z), t_far);
  return select(FAR, near, near <= far);
}

// Möller–Trumbore from either face: (t, u, v), u and v the weights of the second and third
// corners, or t = FAR when the ray misses the triangle within (0, t_far).
fn tri_hit(tri: Tri, o: vec3f, d: vec3f, t_far: f32) -> vec3f {
  let miss = vec3f(FAR, 0.0, 0.0);
  let p = cross(d, tri.e2);
  let det = dot(tri.e1, p);
  if (abs(det) < 1e-30) {
    return miss;
  }
  let s = o - tri.v0;
  let u = dot(s, p) / det;
  let q = cross(s, tri.e1);
  let v = dot(d, q) / det;
  let t = dot(tri.e2, q) / det;
  if (u >= 0.0 && v >= 0.0 && u + v <= 1.0 && t > 0.0 && t < t_far) {
    return vec3f(t, u, v);
  }
  return miss;
}

// One mesh tree, with the ray in mesh space, on the shared stack from slot `base` up.
// Returns whether it improved the hit.
fn walk_mesh(root: u32, o: vec3f, d: vec3f, instance: u32, hit: ptr<function, Hit>,
             any_hit: bool, stack: ptr<function, array<u32, STACK>>, base: u32) -> bool {
  let inv = inverse_dir(d);
  var depth = base;
  var entry = root;
  var found = false;
  loop {
    let count = entry >> LEAF_SHIFT;
    let index = entry & INDEX_MASK;
    if (count > 0u) {
      if (COUNTERS) {
        counted.w += count;
      }
      for (var i = index; i < index + count; i++) {
        let h = tri_hit(tris[i], o, d, (*hit).t);
        if (h.x < (*hit).t) {
          (*hit).found = true;
          (*hit).t = h.x;
          (*hit).instance = instance;
          (*hit).primitive = i;
          (*hit).barycentrics = h.yz;
          found = true;
          if (any_hit) {
            return true;
          }
        }
      }
    } else {
      if (COUNTERS) {
        counted.z += 1u;
      }
      let node = nodes[index];
      let ta = box_distance(node.a_min, node.a_max, o, inv, (*hit).t);
      let tb = box_distance(node.b_min, node.b_max, o, inv, (*hit).t);
      if (min(ta, tb) < FAR) {
        // Nearer child next; the farther one waits on the stack if its box is entered too.
        let a_first = ta <= tb;
        if (max(ta, tb) < FAR && depth < base + MESH_STACK) {
          (*stack)[depth] = select(node.a, node.b, a_first);
          depth++;
        }
        entry = select(node.b, node.a, a_first);
        continue;
      }
    }
    if (depth == base) {
      break;
    }
    depth--;
    entry = (*stack)[depth];
  }
  return found;
}

// The top tree in world space; each instance in a leaf walks its mesh tree with the ray
// taken into the mesh's space (the direction is not normalised, so t is the same there).
fn walk(ro: vec3f, rd: vec3f, hit: ptr<function, Hit>, any_hit: bool) {
  let root = cam.top_root;
  if (root == NO_NODE) {
    return;
  }
  let inv = inverse_dir(rd);
  var stack: array<u32, STACK>;
  var depth = 0u;
  var entry = root;
  loop {
    let count = entry >> LEAF_SHIFT;
    let index = entry & INDEX_MASK;
    if (count > 0u) {
      for (var i = index; i < index + count; i++) {
        let rows = instances[i].to_object;
        let o = vec3f(dot(rows[0].xyz, ro), dot(rows[1].xyz, ro), dot(rows[2].xyz, ro)) +
                vec3f(rows[0].w, rows[1].w, rows[2].w);
        let d = vec3f(dot(rows[0].xyz, rd), dot(rows[1].xyz, rd), dot(rows[2].xyz, rd));
        if (walk_mesh(instances[i].root, o, d, i, hit, any_hit, &stack, depth) && any_hit) {
          return;
        }
      }
    } else {
      if (COUNTERS) {
        counted.z += 1u;
      }
      let node = nodes[index];
      let ta = box_distance(node.a_min, node.a_max, ro, inv, (*hit).t);
      let tb = box_distance(node.b_min, node.b_max, ro, inv, (*hit).t);
      if (min(ta, tb) < FAR) {
        let a_first = ta <= tb;
        if (max(ta, tb) < FAR && depth < TOP_STACK) {
          stack[depth] = select(node.a, node.b, a_first);
          depth++;
        }
        entry = select(node.b, node.a, a_first);
        continue;
      }
    }
    if (depth == 0u) {
      break;
    }
    depth--;
    entry = stack[depth];
  }
}

// The first hit before t_max, or with any_hit any hit at all.
fn trace_ray(ro: vec3f, rd: vec3f, t_max: f32, any_hit: bool) -> Hit {
  var hit: Hit;
  hit.found = false;
  hit.t = t_max;
  if (COUNTERS) {
    counted += select(vec4u(1u, 0u, 0u, 0u), vec4u(0u, 1u, 0u, 0u), any_hit);
  }
  walk(ro, rd, &hit, any_hit);
  return hit;
}

// The triangle's vertex indices are stored with it, already absolute.
fn hit_vertices(hit: Hit, inst: Instance) -> vec3u {
  let tri = tris[hit.primitive];
  return vec3u(tri.i0, tri.i1, tri.i2);
}
