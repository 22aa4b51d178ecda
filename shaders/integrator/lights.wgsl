// ==== Light sampling ==========================================================
// One light sample per scattering vertex: the sky (when its sampling grid exists), a lamp,
// or an emissive triangle, each kind present taking an equal share of the samples. Rect
// lamps, the sky and emissive triangles can also be found by the path's own rays, so their
// samples are weighed against BSDF sampling by the power heuristic.

// A light sample as seen from a shading point.
struct LampRay {
  l: vec3f,         // unit direction toward the light
  dist: f32,        // how far the shadow ray may go
  incoming: vec3f,  // radiance along l, divided by the solid-angle pdf where there is one
  pdf: f32,         // solid-angle pdf of the point on the light; 0 for point-like lamps
}

// The nearest rect lamp along a ray.
struct RectHit {
  found: bool,
  t: f32,
  radiance: vec3f,
  pdf: f32,  // solid-angle pdf with which area sampling would have chosen the point
}

struct Direct {
  lit: vec3f,   // the sample's contribution, shadowed
  open: vec3f,  // the same with nothing in the way; lamps and the sky only
}

// Shares of the light samples for (sky, lamps, emitters): equal among the kinds present.
fn light_shares() -> vec3f {
  let present = vec3f(select(0.0, 1.0, cam.sky_columns > 0u), select(0.0, 1.0, cam.lamps > 0u),
                      select(0.0, 1.0, cam.emitters > 0u));
  return present / max(present.x + present.y + present.z, 1.0);
}

// Whether a BSDF-sampled ray can find a light that light sampling could also have chosen.
fn area_lights() -> bool {
  return cam.sky_columns > 0u || cam.rect_lamps > 0u || cam.emitters > 0u;
}

// ---- The sky ----

// World direction into the sky's frame, rotated about the vertical axis.
fn to_sky(dir: vec3f) -> vec3f {
  let c = cos(cam.sky_rotation);
  let s = sin(cam.sky_rotation);
  return vec3f(dir.x * c - dir.z * s, dir.y, dir.x * s + dir.z * c);
}

fn from_sky(d: vec3f) -> vec3f {
  let c = cos(cam.sky_rotation);
  let s = sin(cam.sky_rotation);
  return vec3f(d.x * c + d.z * s, d.y, -d.x * s + d.z * c);
}

// Equirectangular coordinates of a world direction; v = 0 looks straight down.
fn sky_uv(dir: vec3f) -> vec2f {
  let d = to_sky(dir);
  return vec2f(atan2(d.z, d.x) / (2.0 * PI) + 0.5, 0.5 + asin(clamp(d.y, -1.0, 1.0)) / PI);
}

// The world direction of equirectangular coordinates.
fn sky_direction(uv: vec2f) -> vec3f {
  let e = (uv.y - 0.5) * PI;
  let phi = (uv.x - 0.5) * 2.0 * PI;
  return from_sky(vec3f(cos(phi) * cos(e), sin(e), sin(phi) * cos(e)));
}

fn environment(dir: vec3f) -> vec3f {
  if (cam.sky_picture < 0.5) {
    return cam.sky_colour;
  }
  return textureSampleLevel(env_map, linear_sampler, sky_uv(dir), 0.0).rgb * cam.sky_colour;
}

// The pdf of a sky cell spread over its part of the (u, v) square, as a solid-angle pdf.
fn sky_cell_pdf(cell: u32, cos_e: f32) -> f32 {
  let n = f32(cam.sky_columns * cam.sky_rows);
  return env_cells[cell].pdf * n / (2.0 * PI * PI * max(cos_e, 1e-6));
}

// A sky direction in proportion to the grid's cell probabilities: (direction, pdf).
fn sample_env(u1: f32, u2: f32, u3: f32) -> vec4f {
  let cols = cam.sky_columns;
  let n = cols * cam.sky_rows;
  var i = min(u32(u1 * f32(n)), n - 1u);
  let cell = env_cells[i];
  // The keep-or-alias choice takes its own dimension: u1 has too few bits left past the cell.
  var x = u2;
  if (x < cell.keep) {
    x = x / cell.keep;
  } else {
    i = cell.other;
    x = (x - cell.keep) / (1.0 - cell.keep);
  }
  let uv = vec2f((f32(i % cols) + x) / f32(cols), (f32(i / cols) + u3) / f32(cam.sky_rows));
  return vec4f(sky_direction(uv), sky_cell_pdf(i, cos((uv.y - 0.5) * PI)));
}

fn env_pdf(dir: vec3f) -> f32 {
  let cols = cam.sky_columns;
  let rows = cam.sky_rows;
  let uv = sky_uv(dir);
  let cx = min(u32(uv.x * f32(cols)), cols - 1u);
  let cy = min(u32(uv.y * f32(rows)), rows - 1u);
  let y = clamp(to_sky(dir).y, -1.0, 1.0);
  return sky_cell_pdf(cy * cols + cx, sqrt(max(0.0, 1.0 - y * y)));
}

// ---- Lamps and emissive triangles ----

// The spot cone's falloff, t^2 (3 - 2t). A hard-edged cone (inner = outer) lights fully
// inside and not at all at or outside its edge, rather than dividing 0 by 0.
fn spot_falloff(cos_outer: f32, cos_inner: f32, x: f32) -> f32 {
  if (cos_inner == cos_outer) {
    return select(0.0, 1.0, x > cos_outer);
  }
  let t = clamp((x - cos_outer) / (cos_inner - cos_outer), 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// A sample of one lamp for the shading point p, whose shadow ray starts at o.
fn lamp_ray(light: Light, p: vec3f, o: vec3f, u1: f32, u2: f32) -> LampRay {
  var r = LampRay(vec3f(0.0), 1e30, light.radiance, 0.0);
  let kind = i32(light.kind);
  let axis = light.direction;
  if (kind == 0) {
    r.l = -normalize(axis);
  } else if (kind == 3) {
    // Uniform over the rect, measured from o: from p, a lamp nearer than the offset would
    // be cut off by the surface it lights.
    let y = light.position + light.half_width * (2.0 * u1 - 1.0) +
            light.half_height * (2.0 * u2 - 1.0);
    let w = y - o;
    let d2 = dot(w, w);
    let d = sqrt(d2);
    r.l = w / max(d, 1e-6);
    r.dist = 0.999 * d;
    let cos_l = -dot(r.l, axis);
    if (cos_l <= 1e-7 || !(d2 > 0.0)) {
      r.incoming = vec3f(0.0);
    } else {
      r.pdf = d2 / (cos_l * light.area);
      r.incoming /= r.pdf;
    }
  } else {
    let w = light.position - p;
    let d = length(w);
    r.l = w / max(d, 1e-6);
    r.dist = 0.999 * d;
    let decay = light.decay;
    r.incoming /= max(select(pow(d, decay), d * d, decay == 2.0), 0.01);
    let range = light.range;
    if (range > 0.0) {
      let q = d / range;
      let k = clamp(1.0 - q * q * q * q, 0.0, 1.0);
      r.incoming *= k * k;
    }
    if (kind == 2) {
      r.incoming *= spot_falloff(light.cos_outer, light.cos_inner,
                                 dot(-r.l, normalize(axis)));
    }
  }
  return r;
}

// The emissive triangle that `lights[i]` holds.
fn emitter_at(i: u32) -> Emitter {
  let l = lights[i];
  return Emitter(l.position, l.range, l.direction, u32(l.cos_outer),
                 vec3f(l.cos_inner, l.radius, l.decay), u32(l.pad), l.half_width.xy,
                 vec2f(l.half_width.z, l.seen), l.half_height.xy);
}

// A point on an emissive triangle, picked in proportion to brightness times area, as seen
// from the shadow ray's origin o. Empty (pdf 0) when it cannot shine toward o.
fn emitter_ray(o: vec3f, pick: f32, u1: f32, u2: f32) -> LampRay {
  let empty = LampRay(vec3f(0.0), 1e30, vec3f(0.0), 0.0);
  let n = cam.emitters;
  let first = cam.lamps;
  var i = min(u32(pick * f32(n)), n - 1u);
  let keep = emitter_at(first + i).keep;
  var x = u1;
  if (x < keep) {
    x = x / keep;
  } else {
    i = emitter_at(first + i).other;
    x = (x - keep) / (1.0 - keep);
  }
  let e = emitter_at(first + i);
  let a = e.a;
  let b = e.b;
  let c = e.c;
  let su = sqrt(x);
  let wb = su * (1.0 - u2);
  let wc = su * u2;
  let wa = 1.0 - wb - wc;
  let cr = cross(b - a, c - a);
  let len = length(cr);
  let w = a * wa + b * wb + c * wc - o;
  let d2 = dot(w, w);
  if (!(len > 0.0) || !(d2 > 0.0)) {
    return empty;
  }
  let d = sqrt(d2);
  let l = w / d;
  let cos_l = abs(dot(l, cr) / len);  // both faces shine
  let mi = e.material;
  let m = materials[mi];
  let emitted = m.emissive * m.emissive_intensity;
  let weight = luminance(max(emitted, vec3f(0.0)));
  if (cos_l <= 1e-7 || !(weight > 0.0)) {
    return empty;
  }
  var incoming = emitted;
  if (m.emissive_map != -1) {
    let uv = e.uv_a * wa + e.uv_b * wb + e.uv_c * wc;
    incoming *= sample_colour(m.emissive_map, map_uv(mi, SLOT_EMISSIVE, uv)).rgb;
  }
  // The pdf follows the alias table's weight, which leaves the emissive map out.
  let pdf = weight / cam.emitter_weight * d2 / cos_l;
  return LampRay(l, 0.999 * d, incoming / pdf, pdf);
}

// The solid-angle pdf with which emitter sampling would have chosen the point of s that a
// ray along rd met t away.
fn emitter_pdf(s: Surface, rd: vec3f, t: f32) -> f32 {
  return s.emit_weight / cam.emitter_weight * t * t / max(abs(dot(rd, s.geometric)), 1e-7);
}

// The nearest rect lamp before t_max, hit from its emitting side. Camera rays skip rects
// hidden from the camera. Ties keep the earlier rect.
fn hit_rect(ro: vec3f, rd: vec3f, t_max: f32, camera: bool) -> RectHit {
  var best = RectHit(false, 0.0, vec3f(0.0), 0.0);
  var nearest = t_max;
  for (var i = 0u; i < cam.rect_lamps; i++) {
    let lamp = lights[i];
    if (camera && lamp.seen < 0.5) {
      continue;
    }
    let n = lamp.direction;
    let facing = dot(rd, n);
    if (!(facing < 0.0)) {
      continue;
    }
    let centre = lamp.position;
    let t = dot(centre - ro, n) / facing;
    if (!(t > 0.0 && t < nearest)) {
      continue;
    }
    let q = ro + rd * t - centre;
    let hw = lamp.half_width;
    let hh = lamp.half_height;
    if (abs(dot(q, hw)) <= dot(hw, hw) && abs(dot(q, hh)) <= dot(hh, hh)) {
      nearest = t;
      best = RectHit(true, t, lamp.radiance, t * t / (-facing * lamp.area));
    }
  }
  return best;
}

// ---- Shadow rays ----

// What reaches dist along l from o: 0 or 1, or past see-through surfaces the product of
// what each lets by. Only triangles block; rect lamps and the sky never do.
fn shadow(o: vec3f, l: vec3f, dist: f32) -> f32 {
  let opaque = !WITH_SEE_THROUGH || (cam.detail & SEE_THROUGH) == 0u;
  var through = 1.0;
  var start = o;
  var left = dist;
  for (var i = 0; i < MAX_PASS_THROUGH; i++) {
    let hit = trace_ray(start, l, left, opaque);
    if (!hit.found) {
      return through;
    }
    if (opaque) {
      return 0.0;
    }
    let inst = instances[hit.instance];
    through *= 1.0 - surface_alpha(inst.material, hit_uv(hit, inst), hit_alpha(hit, inst));
    if (through <= 0.0) {
      return 0.0;
    }
    let step = hit.t + 1e-4 * max(1.0, hit.t);
    start += l * step;
    left -= step;
  }
  return 0.0;  // too many surfaces in the way
}

// A light chosen and placed for one sample, weighed against BSDF sampling.
struct LightSample {
  l: vec3f,
  dist: f32,
  incoming: vec3f,  // 0 when the sample has nothing to give
  emitter: bool,    // from an emissive triangle (not measured for catchers)
}

// Picks the sky, a lamp or an emissive triangle by u.z and places the sample with u.x, u.y
// and u.w, as seen from the shadow ray's origin o.
fn sample_light(s: Surface, v: vec3f, u: vec4f, o: vec3f) -> LightSample {
  var r = LightSample(vec3f(0.0, 0.0, 1.0), 1e30, vec3f(0.0), false);
  let count = cam.lamps;
  let shares = light_shares();
  if (u.z < shares.x) {
    let e = sample_env(u.x, u.y, u.w);
    let pdf = e.w * shares.x;
    if (pdf > 0.0) {
      r.l = e.xyz;
      r.incoming = environment(r.l) * power_heuristic(pdf, bsdf_pdf(s, v, r.l)) / pdf;
    }
  } else if (u.z < shares.x + shares.y) {
    let pick = min(u32((u.z - shares.x) / shares.y * f32(count)), count - 1u);
    let lamp = lamp_ray(lights[pick], s.position, o, u.x, u.y);
    r.l = lamp.l;
    r.dist = lamp.dist;
    r.incoming = lamp.incoming * f32(count) / shares.y;
    if (lamp.pdf > 0.0) {
      r.incoming *= power_heuristic(lamp.pdf * shares.y / f32(count), bsdf_pdf(s, v, r.l));
    }
  } else if (cam.emitters > 0u) {
    let e = emitter_ray(o, (u.z - shares.x - shares.y) / shares.z, u.x, u.y);
    if (e.pdf > 0.0) {
      r.l = e.l;
      r.dist = e.dist;
      r.incoming = e.incoming * power_heuristic(e.pdf * shares.z, bsdf_pdf(s, v, r.l)) / shares.z;
      r.emitter = true;
    }
  }
  return r;
}

// One light sample for s seen along v, with the vertex's light draw u: what it brings
// through whatever is in the way, and what it would bring with nothing in the way.
fn direct_light_open(s: Surface, v: vec3f, u: vec4f) -> Direct {
  let none = Direct(vec3f(0.0), vec3f(0.0));
  let o = offset_origin(s.position, s.geometric);
  let light = sample_light(s, v, u, o);
  let l = light.l;
  let nl = dot(s.normal, l);
  let coat = WITH_CLEARCOAT && s.coat > 0.0;
  let coated = coat && dot(s.coat_normal, l) > 0.0;
  if ((nl <= 0.0 && !coated) || dot(l, s.geometric) <= 0.0 || luminance(light.incoming) <= 0.0) {
    return none;
  }
  // Traced only now, so samples that cannot contribute cost no ray.
  let through = shadow(o, l, light.dist);
  var lit = vec3f(0.0);
  if (nl > 0.0) {
    lit = eval_brdf(s, v, l) * light.incoming * nl;
  }
  if (coat) {
    lit = lit * coat_through(s, v) +
          coat_brdf(s, v, l) * light.incoming * max(dot(s.coat_normal, l), 0.0);
  }
  return Direct(lit * through, select(lit, vec3f(0.0), light.emitter));
}
