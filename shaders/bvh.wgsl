// ==== BVH walk backend =======================================================
// Traces rays through two levels of hierarchies built on the host: one tree over the
// placed instances in world space, and one tree per mesh in the mesh's own space. Both
// live in `nodes`; the meshes' triangles live in `tris` in leaf order.

// NO_NODE, LEAF_SHIFT, INDEX_MASK (the entries), TOP_STACK and MESH_STACK (the deepest the
// host builds the top tree and a mesh tree), CARRY_BITS and CARRY_MASK, the record `Tri` and
// the two bindings come with what host and kernel share (shaders/shared.table).
const FAR: f32 = 1e30;  // no hit, no box entry
// One stack serves a top-tree walk and the mesh walk below it.
const STACK: u32 = TOP_STACK + MESH_STACK;
// The stack's slots: STACK, and one for the rest of a top-level leaf of several instances.
const STACK_SLOTS: u32 = STACK + 1u;

// An inner node: the two children's boxes (a_min, a_max, b_min, b_max, three floats each),
// then their entries (count << 28 | index). The walk reads only the boxes, as three whole
// vectors, because every load at a lane-varying address costs a loop over the lanes on a CPU
// driver: the host rounds each bound outward so that its low CARRY_BITS bits carry the
// entries, a's in a_min and a_max (x, y, z, lowest bits first), b's in b_min and b_max.
struct Node {
  a_min_a_max_x: vec4f,
  a_max_yz_b_min_xy: vec4f,
  b_min_z_b_max: vec4f,
  entries: vec4u,  // a, b, 0, 0 as plain words, for the host's walk
}

@group(0) @binding(BINDING_NODES) var<storage, read> nodes: array<Node>;
@group(0) @binding(BINDING_TRIS) var<storage, read> tris: array<Tri>;

// 1 / d with tiny components pushed away from zero, so the slab test never meets an
// infinity (or a NaN from 0 × infinity). Negative zero counts as positive.
fn inverse_dir(d: vec3f) -> vec3f {
  let tiny = select(vec3f(-1e-20), vec3f(1e-20), d >= vec3f(0.0));
  return 1.0 / select(d, tiny, abs(d) < vec3f(1e-20));
}

// The larger and the smaller of two numbers by one comparison. min and max must return the
// other operand when one is NaN, which costs a CPU driver a compare and a blend after each;
// the slab test's values are never NaN (finite bounds and origin, an inverse direction that is
// finite and not zero), so comparisons pick the same values for less.
fn larger(a: f32, b: f32) -> f32 {
  return select(a, b, b > a);
}
fn smaller(a: f32, b: f32) -> f32 {
  return select(a, b, b < a);
}

// Where the ray enters the box (0 when it starts inside), or FAR when it misses the box
// before t_far.
fn box_distance(lo: vec3f, hi: vec3f, o: vec3f, inv: vec3f, t_far: f32) -> f32 {
  let t0 = (lo - o) * inv;
  let t1 = (hi - o) * inv;
  let swap = t1 < t0;
  let enter = select(t0, t1, swap);
  let leave = select(t1, t0, swap);
  let near = max(larger(larger(enter.x, enter.y), enter.z), 0.0);
  let far = smaller(smaller(smaller(leave.x, leave.y), leave.z), t_far);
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

// The walk's stack. At module scope it is zeroed once per invocation rather than at every
// walk, as a function's array would be; a walk reads only the slots it has written.
var<private> stack: array<u32, STACK_SLOTS>;

// Both levels in one walk, so that the lanes of a SIMD group walking top-level nodes and
// those walking mesh nodes run the same node test together. Entering an instance takes the
// ray into the mesh's space (the direction is not normalised, so t is the same there) and
// marks the stack depth `base` below which the top tree's entries wait; when the mesh's
// walk pops back down to `base` the ray returns to world space. A top-level leaf of several
// instances leaves its rest on the stack as a shorter leaf, so they are walked in order.
//
// Inner nodes are walked in a loop of their own that a ray leaves only at a leaf, or with
// nothing left to visit. A CPU driver runs a block of code for all its lanes whenever any lane
// needs it: lanes that reach a leaf wait for the others, so that the triangle tests and the
// instance entries run for many lanes at once rather than for one or two at every step.
fn walk(ro: vec3f, rd: vec3f, hit: ptr<function, Hit>, any_hit: bool) {
  let root = cam.top_root;
  if (root == NO_NODE) {
    return;
  }
  let world_inv = inverse_dir(rd);
  var depth = 0u;
  var base = 0u;
  var in_mesh = false;
  var instance = 0u;
  var o = ro;
  var d = rd;
  var inv = world_inv;
  var entry = root;
  loop {
    var empty = false;  // the stack ran out
    loop {
      if ((entry >> LEAF_SHIFT) != 0u) {
        break;
      }
      if (COUNTERS) {
        counted.z += 1u;
      }
      let index = entry & INDEX_MASK;
      let p0 = nodes[index].a_min_a_max_x;
      let p1 = nodes[index].a_max_yz_b_min_xy;
      let p2 = nodes[index].b_min_z_b_max;
      let c0 = bitcast<vec4u>(p0) & vec4u(CARRY_MASK);
      let c1 = bitcast<vec4u>(p1) & vec4u(CARRY_MASK);
      let c2 = bitcast<vec4u>(p2) & vec4u(CARRY_MASK);
      let a = c0.x | (c0.y << 6u) | (c0.z << 12u) | (c0.w << 18u) | (c1.x << 24u) | (c1.y << 30u);
      let b = c1.z | (c1.w << 6u) | (c2.x << 12u) | (c2.y << 18u) | (c2.z << 24u) | (c2.w << 30u);
      let ta = box_distance(p0.xyz, vec3f(p0.w, p1.xy), o, inv, (*hit).t);
      let tb = box_distance(vec3f(p1.zw, p2.x), p2.yzw, o, inv, (*hit).t);
      if (ta < FAR || tb < FAR) {
        // Nearer child next; the farther one waits on the stack if its box is entered too.
        let a_first = ta <= tb;
        let limit = select(TOP_STACK, base + MESH_STACK, in_mesh);
        if (ta < FAR && tb < FAR && depth < limit) {
          stack[depth] = select(a, b, a_first);
          depth++;
        }
        entry = select(b, a, a_first);
        continue;
      }
      if (in_mesh && depth == base) {
        in_mesh = false;
        o = ro;
        d = rd;
        inv = world_inv;
      }
      if (depth == 0u) {
        empty = true;
        break;
      }
      depth--;
      entry = stack[depth];
    }
    if (empty) {
      break;
    }
    let count = entry >> LEAF_SHIFT;
    let index = entry & INDEX_MASK;
    if (!in_mesh) {
      if (count > 1u) {
        stack[depth] = ((count - 1u) << LEAF_SHIFT) | (index + 1u);
        depth++;
      }
      let rows = instances[index].to_object;
      o = vec3f(dot(rows[0].xyz, ro), dot(rows[1].xyz, ro), dot(rows[2].xyz, ro)) +
          vec3f(rows[0].w, rows[1].w, rows[2].w);
      d = vec3f(dot(rows[0].xyz, rd), dot(rows[1].xyz, rd), dot(rows[2].xyz, rd));
      inv = inverse_dir(d);
      instance = index;
      in_mesh = true;
      base = depth;
      entry = instances[index].root;
      continue;
    }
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
        if (any_hit) {
          return;
        }
      }
    }
    // The same step back as after a node whose children are both missed.
    if (depth == base) {
      in_mesh = false;
      o = ro;
      d = rd;
      inv = world_inv;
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
  if (WALK_TWICE) {
    var again: Hit;
    again.found = false;
    again.t = t_max;
    walk(ro, rd, &again, any_hit);
    return again;
  }
  return hit;
}

// The triangle's vertex indices are stored with it, already absolute.
fn hit_vertices(hit: Hit, inst: Instance) -> vec3u {
  let tri = tris[hit.primitive];
  return vec3u(tri.i0, tri.i1, tri.i2);
}
