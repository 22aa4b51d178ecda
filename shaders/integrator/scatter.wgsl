// ==== Scattering model ======================================================
// A diffuse and a GGX specular base (glTF's metal/roughness model with the specular and
// ior extensions) under an optional untinted clearcoat, and dielectric transmission.
// v points toward the viewer, l toward the light or the next bounce, h = normalize(v + l);
// alpha is the perceptual roughness squared.
//
// Opaque branch and transmission. The path integrator picks the transmission branch with
// probability transmission * (1 - metalness) and the opaque lobes otherwise. Transmission
// takes the place of the diffuse layer, so in the opaque branch the diffuse layer's weight
// 1 - transmission is divided by that branch's probability 1 - transmission * (1 - metalness)
// (see opaque_diffuse_weight). eval_brdf and the diffuse sampling factor already carry it:
// callers use them as they are and must not weigh the diffuse layer again. Fully opaque and
// fully transmissive materials are unaffected.

// A sampled continuation: the new ray, and what it multiplies into the path's throughput.
// When `ok` is false the path ends.
struct Scatter {
  ok: bool,
  origin: vec3f,
  dir: vec3f,
  factor: vec3f,
}

fn path_ends() -> Scatter {
  return Scatter(false, vec3f(0.0), vec3f(0.0), vec3f(0.0));
}

// ---- Microfacet terms (GGX / Trowbridge-Reitz) ----

fn ggx_d(nh: f32, alpha: f32) -> f32 {
  // A roughness floor of 0 makes a perfect mirror: without a least width the lobe would be
  // 0 / 0 where the half vector meets the normal exactly, as a mirror's own sample does.
  let a2 = max(alpha * alpha, 1e-8);
  let d = nh * nh * (a2 - 1.0) + 1.0;
  return a2 / (PI * d * d);
}

fn smith_g1(nx: f32, alpha: f32) -> f32 {
  let a2 = alpha * alpha;
  return 2.0 * nx / (nx + sqrt(a2 + (1.0 - a2) * nx * nx));
}

fn smith_lambda(nx: f32, alpha: f32) -> f32 {
  let c2 = max(nx * nx, 1e-8);
  return 0.5 * (sqrt(1.0 + alpha * alpha * (1.0 - c2) / c2) - 1.0);
}

// Height-correlated masking and shadowing.
fn smith_g2(nl: f32, nv: f32, alpha: f32) -> f32 {
  return 1.0 / (1.0 + smith_lambda(nl, alpha) + smith_lambda(nv, alpha));
}

// ---- Fresnel terms ----

fn schlick_weight(cos_theta: f32) -> f32 {
  let m = 1.0 - clamp(cos_theta, 0.0, 1.0);
  let m2 = m * m;
  return m2 * m2 * m;
}

fn fresnel(f0: vec3f, f90: vec3f, cos_theta: f32) -> vec3f {
  return f0 + (f90 - f0) * schlick_weight(cos_theta);
}

// The coat's reflectance: COAT_F0 at normal incidence, 1 at grazing.
fn coat_fresnel(cos_theta: f32) -> f32 {
  return COAT_F0 + (1.0 - COAT_F0) * schlick_weight(cos_theta);
}

fn dielectric_f0(ior: f32) -> f32 {
  let r = (ior - 1.0) / (ior + 1.0);
  return r * r;
}

// The tinted dielectric reflectance is capped at 1 before the strength scales it.
fn dielectric_tint(s: Surface) -> vec3f {
  return min(dielectric_f0(s.ior) * s.specular_colour, vec3f(1.0)) * s.specular;
}

fn specular_f0(s: Surface) -> vec3f {
  return mix(dielectric_tint(s), s.base, s.metalness);
}

fn specular_f90(s: Surface) -> vec3f {
  return vec3f(s.specular + (1.0 - s.specular) * s.metalness);
}

fn max_component(c: vec3f) -> f32 {
  return max(c.x, max(c.y, c.z));
}

// What the dielectric reflection leaves for the diffuse layer below it (its f90 is the
// specular strength itself).
fn diffuse_share(s: Surface, vh: f32) -> f32 {
  return 1.0 - max_component(fresnel(dielectric_tint(s), vec3f(s.specular), vh));
}

// Exact unpolarised reflectance of a dielectric interface, eta = incident over far index.
fn fresnel_dielectric(cos_i: f32, eta: f32) -> f32 {
  let sin2_t = eta * eta * (1.0 - cos_i * cos_i);
  if (sin2_t >= 1.0) {
    return 1.0;  // total internal reflection
  }
  let cos_t = sqrt(1.0 - sin2_t);
  let rs = (eta * cos_i - cos_t) / (eta * cos_i + cos_t);
  let rp = (cos_i - eta * cos_t) / (cos_i + eta * cos_t);
  return 0.5 * (rs * rs + rp * rp);
}

// ---- Evaluation ----

// The diffuse layer's weight in the opaque branch: 1 - transmission over the probability
// 1 - transmission * (1 - metalness) of taking that branch (see the banner).
fn opaque_diffuse_weight(s: Surface) -> f32 {
  let opaque_share = 1.0 - s.transmission * (1.0 - s.metalness);
  if (opaque_share <= 0.0) {
    return 0.0;  // fully transmissive dielectric: never shaded as opaque
  }
  return (1.0 - s.transmission) / opaque_share;
}

// The base layer below any coat, as an RGB BRDF value (the caller multiplies by the
// incoming radiance and n.l).
fn eval_brdf(s: Surface, v: vec3f, l: vec3f) -> vec3f {
  let nl = dot(s.normal, l);
  if (nl <= 0.0) {
    return vec3f(0.0);
  }
  let nv = max(dot(s.normal, v), 1e-4);
  let h = normalize(v + l);
  let alpha = s.roughness * s.roughness;
  let vh = dot(v, h);
  let f = fresnel(specular_f0(s), specular_f90(s), vh);
  let d = ggx_d(max(dot(s.normal, h), 0.0), alpha);
  let specular = f * (d * smith_g2(nl, nv, alpha) / (4.0 * nl * nv));
  let diffuse_weight = (1.0 - s.metalness) * opaque_diffuse_weight(s);
  let diffuse = s.base * (diffuse_weight * diffuse_share(s, vh) / PI);
  return diffuse + specular;
}

// The share of light that the coat passes to the base along v.
fn coat_through(s: Surface, v: vec3f) -> f32 {
  return 1.0 - s.coat * coat_fresnel(dot(s.coat_normal, v));
}

// The coat's own reflection, untinted.
fn coat_brdf(s: Surface, v: vec3f, l: vec3f) -> f32 {
  let nl = dot(s.coat_normal, l);
  if (nl <= 0.0) {
    return 0.0;
  }
  let nv = max(dot(s.coat_normal, v), 1e-4);
  let h = normalize(v + l);
  let alpha = s.coat_roughness * s.coat_roughness;
  let d = ggx_d(max(dot(s.coat_normal, h), 0.0), alpha);
  return s.coat * coat_fresnel(dot(v, h)) * d * smith_g2(nl, nv, alpha) / (4.0 * nl * nv);
}

// Solid-angle pdf of reflecting v about a visible normal of the distribution about n.
fn reflected_vndf_pdf(n: vec3f, v: vec3f, l: vec3f, alpha: f32) -> f32 {
  let nv = max(dot(n, v), 1e-4);
  let h = normalize(v + l);
  return smith_g1(nv, alpha) * ggx_d(max(dot(n, h), 0.0), alpha) / (4.0 * nv);
}

fn coat_pdf(s: Surface, v: vec3f, l: vec3f) -> f32 {
  if (dot(s.coat_normal, l) <= 0.0) {
    return 0.0;
  }
  return reflected_vndf_pdf(s.coat_normal, v, l, s.coat_roughness * s.coat_roughness);
}

// ---- Lobe probabilities and the sampling pdf ----

// The specular lobe's share of the base samples: at least a tenth for either lobe, except
// that a surface without specular weight never samples it.
fn spec_probability(s: Surface, v: vec3f) -> f32 {
  let nv = max(dot(s.normal, v), 1e-4);
  let spec = luminance(fresnel(specular_f0(s), specular_f90(s), nv));
  if (spec <= 0.0) {
    return 0.0;
  }
  let diff = luminance(s.base) * (1.0 - s.metalness) * (1.0 - s.transmission);
  return clamp(spec / max(spec + diff, 1e-6), 0.1, 0.9);
}

// The coat is picked with the share of light that it reflects.
fn coat_probability(s: Surface, v: vec3f) -> f32 {
  return select(0.0, 1.0 - coat_through(s, v), s.coat > 0.0);
}

// Solid-angle pdf with which sample_opaque produces l (transmission not counted).
fn bsdf_pdf(s: Surface, v: vec3f, l: vec3f) -> f32 {
  var base = 0.0;
  let nl = dot(s.normal, l);
  if (nl > 0.0) {
    let p = spec_probability(s, v);
    base = p * reflected_vndf_pdf(s.normal, v, l, s.roughness * s.roughness) + (1.0 - p) * nl / PI;
  }
  if (s.coat > 0.0) {
    let p_coat = coat_probability(s, v);
    return p_coat * coat_pdf(s, v, l) + (1.0 - p_coat) * base;
  }
  return base;
}

// ---- Sampling ----

// A visible normal of the GGX distribution in the frame where the normal is +z (Heitz 2018).
fn sample_ggx_vndf(v_local: vec3f, alpha: f32, u: vec2f) -> vec3f {
  let vh = normalize(vec3f(alpha * v_local.x, alpha * v_local.y, v_local.z));
  let lensq = vh.x * vh.x + vh.y * vh.y;
  var t1 = vec3f(1.0, 0.0, 0.0);
  if (lensq > 0.0) {
    t1 = vec3f(-vh.y, vh.x, 0.0) * inverseSqrt(lensq);
  }
  let t2 = cross(vh, t1);
  let r = sqrt(u.x);
  let phi = 2.0 * PI * u.y;
  let p1 = r * cos(phi);
  let blend = 0.5 * (1.0 + vh.z);
  let p2 = (1.0 - blend) * sqrt(1.0 - p1 * p1) + blend * r * sin(phi);
  let nh = p1 * t1 + p2 * t2 + sqrt(max(0.0, 1.0 - p1 * p1 - p2 * p2)) * vh;
  return normalize(vec3f(alpha * nh.x, alpha * nh.y, max(0.0, nh.z)));
}

// A world-space visible microfacet normal about the unit normal n.
fn sample_microfacet(n: vec3f, v: vec3f, alpha: f32, u: vec2f) -> vec3f {
  let frame = orthonormal(n);
  return frame * sample_ggx_vndf(transpose(frame) * v, alpha, u);
}

// A ray origin lifted off the surface, more so far from the world origin.
fn offset_origin(p: vec3f, n: vec3f) -> vec3f {
  return p + n * (1e-4 * max(1.0, max(abs(p.x), max(abs(p.y), abs(p.z)))));
}

// One of the opaque lobes (coat, specular, diffuse) for the draw u: xy place the direction,
// z picks the lobe. Each lobe's factor is its BRDF times cosine over its own pdf and its
// pick probability; a coat that is not picked needs no factor, as its transmittance equals
// the probability of not picking it.
fn sample_opaque(s: Surface, v: vec3f, u: vec3f) -> Scatter {
  let p_coat = coat_probability(s, v);
  var l: vec3f;
  var factor: vec3f;
  if (u.z < p_coat) {
    let alpha = s.coat_roughness * s.coat_roughness;
    let h = sample_microfacet(s.coat_normal, v, alpha, u.xy);
    l = reflect(-v, h);
    let nl = dot(s.coat_normal, l);
    if (nl <= 0.0) {
      return path_ends();
    }
    let nv = max(dot(s.coat_normal, v), 1e-4);
    let f = s.coat * coat_fresnel(dot(v, h));
    factor = vec3f(f * smith_g2(nl, nv, alpha) / smith_g1(nv, alpha) / p_coat);
  } else {
    let p_spec = spec_probability(s, v);
    let lobe = select(u.z, (u.z - p_coat) / (1.0 - p_coat), s.coat > 0.0);
    if (lobe < p_spec) {
      let alpha = s.roughness * s.roughness;
      let h = sample_microfacet(s.normal, v, alpha, u.xy);
      l = reflect(-v, h);
      let nl = dot(s.normal, l);
      if (nl <= 0.0) {
        return path_ends();
      }
      let nv = max(dot(s.normal, v), 1e-4);
      let f = fresnel(specular_f0(s), specular_f90(s), dot(v, h));
      factor = f * (smith_g2(nl, nv, alpha) / smith_g1(nv, alpha) / p_spec);
    } else {
      l = cosine_hemisphere(s.normal, u.xy);
      let vh = dot(v, normalize(v + l));
      let diffuse_weight = (1.0 - s.metalness) * opaque_diffuse_weight(s);
      factor = s.base * (diffuse_weight * diffuse_share(s, vh) / (1.0 - p_spec));
    }
  }
  if (dot(l, s.geometric) <= 0.0) {
    return path_ends();  // a shading normal sent the ray into the surface
  }
  return Scatter(true, offset_origin(s.position, s.geometric), l, factor);
}

// Reflection or refraction at a dielectric interface, for the draw u (xy) and the hash
// stream (one number: reflect or refract). No radiance scaling by eta^2.
fn sample_transmission(s: Surface, v: vec3f, u: vec2f, state: ptr<function, u32>) -> Scatter {
  let eta = select(s.ior, 1.0 / s.ior, s.entering);
  var m = s.normal;
  if (s.roughness > 0.04) {
    m = sample_microfacet(s.normal, v, s.roughness * s.roughness, u);
  }
  let f = fresnel_dielectric(clamp(dot(v, m), 0.0, 1.0), eta);
  let reflected = Scatter(true, offset_origin(s.position, s.geometric), reflect(-v, m), vec3f(1.0));
  if (rand(state) < f) {
    return reflected;
  }
  let l = refract(-v, m, eta);
  if (dot(l, l) < 1e-6) {
    return reflected;  // no refracted direction
  }
  return Scatter(true, offset_origin(s.position, -s.geometric), l, s.base);
}
