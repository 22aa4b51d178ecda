// ==== Path integrator =========================================================
// Follows one camera ray: at every scattering vertex one light sample and one BSDF sample,
// combined by multiple importance sampling wherever a BSDF ray finds a light that light
// sampling could also have chosen. See-through surfaces are passed by their alpha; paths
// end at the bounce limit or by Russian roulette; the cut limits what one bounce may bring.
// A shadow catcher on the camera ray's first surface becomes a white diffuse receiver whose
// light is measured with and without the scene, for compositing by the entry point.

struct Catch {
  hit: bool,     // the camera ray's first surface was a shadow catcher
  open: vec3f,   // what the receiver gets from the lamps and the sky alone, unshadowed
  behind: vec3f, // the sky behind the catcher, 0 where the host draws its backdrop
}

// What the lamps and the sky alone send along a ray, ignoring all geometry: the catcher's
// receiver measures its light without the scene this way.
fn open_light(ro: vec3f, rd: vec3f, mis_pdf: f32, cut: f32) -> vec3f {
  let shares = light_shares();
  let lamp = hit_rect(ro, rd, 1e30, false);
  if (lamp.found) {
    var alone = min(lamp.radiance, vec3f(cut));
    if (mis_pdf > 0.0) {
      alone *= power_heuristic(mis_pdf, lamp.pdf * shares.y / f32(cam.lamps));
    }
    return alone;
  }
  var alone = min(environment(rd), vec3f(cut));
  if (mis_pdf > 0.0 && cam.sky_columns > 0u) {
    alone *= power_heuristic(mis_pdf, env_pdf(rd) * shares.x);
  }
  return alone;
}

// The receiver a catcher turns into: white, diffuse, lit on its face.
fn receiver_surface(s: Surface) -> Surface {
  var r = s;
  r.normal = s.geometric;
  r.base = vec3f(1.0);
  r.metalness = 0.0;
  r.roughness = 1.0;
  r.transmission = 0.0;
  r.specular = 0.0;
  r.coat = 0.0;
  r.emissive = vec3f(0.0);
  return r;
}

// The state of one path between its vertices.
struct PathState {
  ro: vec3f,
  rd: vec3f,          // unit
  throughput: vec3f,
  radiance: vec3f,
  mis_pdf: f32,       // pdf of the last scattering, when light sampling could find the same
  bounce: i32,        // scattering vertices so far
  pass_through: i32,  // see-through surfaces passed so far
  travelled: f32,     // through see-through surfaces since the last scattering
}

// What a rect lamp that the path's ray meets brings, before the throughput.
fn rect_seen(p: PathState, lamp: RectHit) -> vec3f {
  var seen = lamp.radiance;
  if (p.bounce > 0) {
    seen = min(seen, vec3f(cam.brightest));
  }
  if (p.mis_pdf > 0.0) {
    // Its pdf from the last pass-through point, rescaled to the scattering vertex where its
    // shadow ray would have started.
    let far = (p.travelled + lamp.t) / lamp.t;
    let light_pdf = lamp.pdf * far * far * light_shares().y / f32(cam.lamps);
    seen *= power_heuristic(p.mis_pdf, light_pdf);
  }
  return seen;
}

// What the sky brings to a ray that leaves the scene, before the throughput.
fn sky_seen(p: PathState) -> vec3f {
  var env = environment(p.rd);
  if (p.bounce > 0) {
    env = min(env, vec3f(cam.brightest));
  }
  if (p.mis_pdf > 0.0 && cam.sky_columns > 0u) {
    env *= power_heuristic(p.mis_pdf, env_pdf(p.rd) * light_shares().x);
  }
  return env;
}

// What a surface the ray met t away emits, before the throughput; never cut.
fn emission_seen(p: PathState, s: Surface, t: f32) -> vec3f {
  if (p.mis_pdf > 0.0 && cam.emitters > 0u && s.emit_weight > 0.0) {
    let light_pdf = emitter_pdf(s, p.rd, p.travelled + t) * light_shares().z;
    return s.emissive * power_heuristic(p.mis_pdf, light_pdf);
  }
  return s.emissive;
}

// One scattering vertex: a light sample and the next ray, or transmission without a light
// sample; then Russian roulette. Returns whether the path goes on.
fn scatter(p: ptr<function, PathState>, s: Surface, receiver: bool, rng: ptr<function, Rng>,
           state: ptr<function, u32>, caught: ptr<function, Catch>) -> bool {
  let cut = vec3f(cam.brightest);
  let v = -(*p).rd;
  let u = next4(rng);
  let u_light = next4(rng);
  (*p).mis_pdf = 0.0;
  (*p).travelled = 0.0;
  var next: Scatter;
  if (s.transmission > 0.0 && rand(state) < s.transmission * (1.0 - s.metalness)) {
    // No light sample: whatever the transmitted ray finds counts in full.
    next = sample_transmission(s, v, u.xy, state);
  } else {
    let direct = direct_light_open(s, v, u_light);
    (*p).radiance += (*p).throughput * min(direct.lit, cut);
    if (receiver) {
      (*caught).open = min(direct.open, cut);
    }
    next = sample_opaque(s, v, u.xyz);
    if (!next.ok) {
      return false;
    }
    if (area_lights()) {
      (*p).mis_pdf = bsdf_pdf(s, v, next.dir);
    }
    if (receiver) {
      // The receiver's throughput is exactly 1 after its diffuse bounce.
      (*caught).open += open_light(next.origin, next.dir, (*p).mis_pdf, cam.brightest);
    }
  }
  (*p).ro = next.origin;
  (*p).rd = next.dir;
  (*p).throughput *= next.factor;
  if ((*p).bounce >= 3) {
    let survive = clamp(max_component((*p).throughput), 0.05, 0.95);
    if (u.w > survive) {
      return false;
    }
    (*p).throughput /= survive;
  }
  (*p).bounce += 1;
  return true;
}

// Radiance along the camera ray (ro, unit rd), with alpha 0 where the ray leaves the scene
// and the host draws its backdrop, else 1.
fn path(ro: vec3f, rd: vec3f, rng: ptr<function, Rng>, state: ptr<function, u32>,
        caught: ptr<function, Catch>) -> vec4f {
  var p = PathState(ro, rd, vec3f(1.0), vec3f(0.0), 0.0, 0, 0, 0.0);
  let see_through = WITH_SEE_THROUGH && (cam.detail & SEE_THROUGH) != 0u;
  let limit = bitcast<i32>(cam.bounces);
  loop {
    // The only tracing call of the path: camera, bounce and pass-through rays alike.
    let hit = trace_ray(p.ro, p.rd, 1e30, false);
    if (cam.rect_lamps > 0u) {
      let lamp = hit_rect(p.ro, p.rd, select(1e30, hit.t, hit.found), p.bounce == 0);
      if (lamp.found) {
        p.radiance += p.throughput * rect_seen(p, lamp);
        break;
      }
    }
    if (!hit.found) {
      if (p.bounce == 0 && cam.transparent_backdrop > 0.5) {
        return vec4f(p.radiance, 0.0);  // the host draws its backdrop here
      }
      p.radiance += p.throughput * sky_seen(p);
      break;
    }
    var s = surface_at(hit, p.ro, p.rd);

    // Pass a see-through surface straight on, without counting a bounce.
    if (s.alpha < 1.0 && p.pass_through < MAX_PASS_THROUGH && rand(state) > s.alpha) {
      let step = 1e-4 * max(1.0, hit.t);
      p.ro = s.position + p.rd * step;
      p.pass_through += 1;
      if (see_through) {
        p.travelled += hit.t + step;
      } else {
        p.mis_pdf = 0.0;  // shadow rays stop here: only this path sees light through it
      }
      continue;
    }

    let receiver = WITH_CATCHERS && p.bounce == 0 && s.catcher;
    if (receiver) {
      (*caught).hit = true;
      (*caught).behind = select(environment(p.rd), vec3f(0.0), cam.transparent_backdrop > 0.5);
      s = receiver_surface(s);
    }
    if (WITH_GUIDES && p.bounce == 0 && !receiver) {
      note_first_surface(s, ro, -p.rd);
    }
    p.radiance += p.throughput * emission_seen(p, s, hit.t);
    // The last vertex's own ray brings only what it finds shining.
    if (p.bounce > limit || !scatter(&p, s, receiver, rng, state, caught)) {
      break;
    }
  }
  return vec4f(p.radiance, 1.0);
}
