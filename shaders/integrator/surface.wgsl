// ==== Surface reconstruction ================================================
// Rebuilds the shading point of a hit: oriented normals, and every material quantity after
// the material's maps. Needs the backend's `hit_vertices`.

struct Surface {
  position: vec3f,
  normal: vec3f,           // unit shading normal after the normal map, on the viewer's side
  geometric: vec3f,        // unit face normal, on the viewer's side
  entering: bool,          // the ray met the front face (the winding's side)
  base: vec3f,
  alpha: f32,              // coverage, see surface_alpha
  emissive: vec3f,         // emitted radiance, emissive map included
  roughness: f32,          // within [roughness floor, 1]
  metalness: f32,
  transmission: f32,
  ior: f32,
  emit_weight: f32,        // luminance of the emission without its map: the emitter pick weight
  specular: f32,           // specular strength
  specular_colour: vec3f,  // specular tint
  coat: f32,               // 0 without a coat
  coat_roughness: f32,     // 1 without a coat
  coat_normal: vec3f,      // the interpolated normal without the normal map, oriented
  catcher: bool,
}

// Object-space normal to world: the transpose of the world-to-object rows; not normalised.
fn world_normal(inst: Instance, n: vec3f) -> vec3f {
  return n.x * inst.to_object[0].xyz + n.y * inst.to_object[1].xyz + n.z * inst.to_object[2].xyz;
}

// Object-space direction to world: the inverse of the world-to-object rows, by cofactors.
fn world_direction(inst: Instance, d: vec3f) -> vec3f {
  let a = inst.to_object[0].xyz;
  let b = inst.to_object[1].xyz;
  let c = inst.to_object[2].xyz;
  let bc = cross(b, c);
  return (bc * d.x + cross(c, a) * d.y + cross(a, b) * d.z) / dot(a, bc);
}

// One axis of a map coordinate, wrapped: repeat (0) reduces into [0, 1) and leaves the
// seam to the sampler; clamp (1) and mirrored repeat (2) stay half a texel inside the layer
// so the sampler never blends in the far edge.
fn wrap_axis(x: f32, mode: f32) -> f32 {
  if (mode < 0.5) {
    return x - floor(x);
  }
  var y = x;
  if (mode > 1.5) {
    let halves = x * 0.5;
    y = 1.0 - abs(2.0 * (halves - floor(halves)) - 1.0);
  }
  return clamp(y, 0.5 / MAP_SIDE, 1.0 - 0.5 / MAP_SIDE);
}

// A uv through the slot's transform rows (a, b, c, wrap) of a material.
fn map_uv(material: u32, slot: u32, uv: vec2f) -> vec2f {
  let r0 = materials[material].uv[2u * slot];
  let r1 = materials[material].uv[2u * slot + 1u];
  let p = vec3f(uv, 1.0);
  return vec2f(wrap_axis(dot(r0.xyz, p), r0.w), wrap_axis(dot(r1.xyz, p), r1.w));
}

// A data map texel as stored (roughness, metalness, normal, alpha, clearcoat).
fn sample_map(layer: i32, uv: vec2f) -> vec4f {
  return textureSampleLevel(maps, linear_sampler, uv, layer, 0.0);
}

// A colour map texel decoded from sRGB (base colour, emissive).
fn sample_colour(layer: i32, uv: vec2f) -> vec4f {
  return textureSampleLevel(colour_maps, linear_sampler, uv, layer, 0.0);
}

// A tangent-space normal map in the cotangent frame of its uv (Schueler), without stored
// tangents: the triangle's world edges e1, e2 and their uv steps d1, d2 stand in for the
// screen-space derivatives.
fn perturb_normal(n: vec3f, e1_in: vec3f, e2_in: vec3f, d1_in: vec2f, d2_in: vec2f,
                  texel: vec3f, scale: vec2f) -> vec3f {
  var e1 = e1_in;
  var e2 = e2_in;
  var d1 = d1_in;
  var d2 = d2_in;
  if (dot(cross(e1, e2), n) < 0.0) {  // edges wound against n
    e1 = e2_in;
    e2 = e1_in;
    d1 = d2_in;
    d2 = d1_in;
  }
  let q1 = cross(e2, n);
  let q0 = cross(n, e1);
  let t = q1 * d1.x + q0 * d2.x;
  let b = q1 * d1.y + q0 * d2.y;
  let det = max(dot(t, t), dot(b, b));
  if (!(det > 0.0)) {  // no uv change across the triangle (or not a number)
    return n;
  }
  let k = inverseSqrt(det);
  let m = 2.0 * texel - 1.0;
  let p = t * (k * m.x * scale.x) + b * (k * m.y * scale.y) + n * m.z;
  if (dot(p, p) > 0.0) {
    return normalize(p);
  }
  return n;
}

// Coverage as the host sees it: opacity times the vertex colour's alpha, the base colour
// map's alpha and the alpha map; all or nothing when alpha-tested; 1 unless transparent or
// alpha-tested.
fn surface_alpha(material: u32, uv: vec2f, vertex_alpha: f32) -> f32 {
  let m = materials[material];
  let tested = m.alpha_cutoff > 0.0;
  if (!(m.transparent > 0.5 || tested)) {
    return 1.0;
  }
  var a = m.opacity * vertex_alpha;
  if (m.base_map != -1) {
    a *= sample_colour(m.base_map, map_uv(material, SLOT_BASE, uv)).a;
  }
  if (WITH_SEE_THROUGH && (cam.detail & DETAIL_ALPHA) != 0u && m.alpha_map != -1) {
    a *= sample_map(m.alpha_map, map_uv(material, SLOT_ALPHA, uv)).g;
  }
  if (tested) {
    a = select(0.0, 1.0, a >= m.alpha_cutoff);
  }
  return a;
}

// The texture coordinates of a hit; (0, 0) for a mesh without uvs.
fn hit_uv(hit: Hit, inst: Instance) -> vec2f {
  if ((inst.flags & HAS_UVS) == 0u) {
    return vec2f(0.0);
  }
  let idx = hit_vertices(hit, inst);
  let w = vec3f(1.0 - hit.barycentrics.x - hit.barycentrics.y, hit.barycentrics);
  return w.x * vertex_uv(idx.x) + w.y * vertex_uv(idx.y) + w.z * vertex_uv(idx.z);
}

fn vertex_uv(i: u32) -> vec2f {
  return vec2f(vertices[i].u, vertices[i].v);
}

// Vertex i's colour (linear RGBA), stored two to a vertex record after the meshes' vertices.
fn vertex_colour(inst: Instance, i: u32) -> vec4f {
  let c = i + inst.colours;
  let pair = vertices[c >> 1u];
  return select(vec4f(pair.normal, pair.v), vec4f(pair.position, pair.u), (c & 1u) == 0u);
}

// The interpolated vertex colour of a hit with weights w; white without vertex colours.
fn hit_colour(inst: Instance, idx: vec3u, w: vec3f) -> vec4f {
  if (!WITH_VERTEX_COLOURS || (inst.flags & HAS_COLOURS) == 0u) {
    return vec4f(1.0);
  }
  return w.x * vertex_colour(inst, idx.x) + w.y * vertex_colour(inst, idx.y) +
         w.z * vertex_colour(inst, idx.z);
}

// The vertex colour's alpha at a hit; 1 without vertex colours.
fn hit_alpha(hit: Hit, inst: Instance) -> f32 {
  if (!WITH_VERTEX_COLOURS || (inst.flags & HAS_COLOURS) == 0u) {
    return 1.0;
  }
  let w = vec3f(1.0 - hit.barycentrics.x - hit.barycentrics.y, hit.barycentrics);
  return hit_colour(inst, hit_vertices(hit, inst), w).a;
}

// A normal turned to face away from the surface's back, and replaced by the face normal
// where the viewer (along rd) could not see it.
fn orient_shading(n: vec3f, ng: vec3f, rd: vec3f) -> vec3f {
  var ns = select(n, -n, dot(n, ng) < 0.0);
  if (dot(ns, -rd) <= 1e-4) {
    ns = ng;
  }
  return ns;
}

// The normal-mapped shading normal of a hit whose material has a normal map and whose mesh
// has uvs.
fn normal_mapped(ns: vec3f, inst: Instance, material: u32, idx: vec3u, uv: vec2f) -> vec3f {
  let m = materials[material];
  let ta = m.uv[2u * SLOT_NORMAL].xy;
  let tb = m.uv[2u * SLOT_NORMAL + 1u].xy;
  let s1 = vertex_uv(idx.y) - vertex_uv(idx.x);
  let s2 = vertex_uv(idx.z) - vertex_uv(idx.x);
  let p0 = vertices[idx.x].position;
  let e1 = world_direction(inst, vertices[idx.y].position - p0);
  let e2 = world_direction(inst, vertices[idx.z].position - p0);
  let d1 = vec2f(dot(ta, s1), dot(tb, s1));
  let d2 = vec2f(dot(ta, s2), dot(tb, s2));
  let texel = sample_map(m.normal_map, map_uv(material, SLOT_NORMAL, uv)).rgb;
  return perturb_normal(ns, e1, e2, d1, d2, texel, m.normal_scale);
}

// The shading record of a hit of the ray (ro, rd).
fn surface_at(hit: Hit, ro: vec3f, rd: vec3f) -> Surface {
  let inst = instances[hit.instance];
  let idx = hit_vertices(hit, inst);
  let w = vec3f(1.0 - hit.barycentrics.x - hit.barycentrics.y, hit.barycentrics);
  let v0 = vertices[idx.x];
  let v1 = vertices[idx.y];
  let v2 = vertices[idx.z];

  // Geometry: face and interpolated normals, uv
  let face = cross(v1.position - v0.position, v2.position - v0.position);
  var ng = normalize(world_normal(inst, face));
  var ns = ng;
  if ((inst.flags & HAS_NORMALS) != 0u) {
    ns = normalize(world_normal(inst, w.x * v0.normal + w.y * v1.normal + w.z * v2.normal));
  }
  let has_uvs = (inst.flags & HAS_UVS) != 0u;
  var uv = vec2f(0.0);
  if (has_uvs) {
    uv = w.x * vertex_uv(idx.x) + w.y * vertex_uv(idx.y) + w.z * vertex_uv(idx.z);
  }
  let mi = inst.material;
  let m = materials[mi];
  let detail = cam.detail;
  var coat_normal = ns;
  if (WITH_NORMAL_MAPS && (detail & DETAIL_NORMAL_MAPS) != 0u && m.normal_map != -1 && has_uvs) {
    ns = normal_mapped(ns, inst, mi, idx, uv);
  }

  // Orientation: every normal on the side the ray came from
  let entering = dot(ng, rd) < 0.0;
  if (!entering) {
    ng = -ng;
    ns = -ns;
    coat_normal = -coat_normal;
  }
  ns = orient_shading(ns, ng, rd);
  coat_normal = orient_shading(coat_normal, ng, rd);

  let emissive = m.emissive * m.emissive_intensity;
  let emit_weight = luminance(max(emissive, vec3f(0.0)));
  let tint = hit_colour(inst, idx, w);  // multiplies the base colour and its opacity
  var s = Surface(ro + rd * hit.t, ns, ng, entering, m.base * tint.rgb,
                  surface_alpha(mi, uv, tint.a), emissive,
                  m.roughness, m.metalness, m.transmission, m.ior, emit_weight, m.specular,
                  m.specular_tint, 0.0, 1.0, coat_normal, m.catcher > 0.5);
  apply_maps(&s, mi, uv);
  return s;
}

// The clearcoat and the material's maps, each at its own slot's mapped uv, then the
// roughness floor.
fn apply_maps(s: ptr<function, Surface>, mi: u32, uv: vec2f) {
  let m = materials[mi];
  let floor_roughness = cam.roughness_floor;
  if (WITH_CLEARCOAT && (cam.detail & DETAIL_CLEARCOAT) != 0u && m.clearcoat > 0.0) {
    (*s).coat = m.clearcoat;
    (*s).coat_roughness = m.clearcoat_roughness;
    if (m.clearcoat_map != -1) {
      (*s).coat *= sample_map(m.clearcoat_map, map_uv(mi, SLOT_CLEARCOAT, uv)).r;
    }
    if (m.clearcoat_roughness_map != -1) {
      (*s).coat_roughness *=
          sample_map(m.clearcoat_roughness_map, map_uv(mi, SLOT_CLEARCOAT_ROUGHNESS, uv)).g;
    }
    (*s).coat_roughness = min(max((*s).coat_roughness, floor_roughness), 1.0);
  }
  if (m.base_map != -1) {
    (*s).base *= sample_colour(m.base_map, map_uv(mi, SLOT_BASE, uv)).rgb;
  }
  if (m.roughness_map != -1) {
    (*s).roughness *= sample_map(m.roughness_map, map_uv(mi, SLOT_ROUGHNESS, uv)).g;
  }
  if (m.metalness_map != -1) {
    (*s).metalness *= sample_map(m.metalness_map, map_uv(mi, SLOT_METALNESS, uv)).b;
  }
  if (m.emissive_map != -1) {
    (*s).emissive *= sample_colour(m.emissive_map, map_uv(mi, SLOT_EMISSIVE, uv)).rgb;
  }
  (*s).roughness = min(max((*s).roughness, floor_roughness), 1.0);
}
