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
      alone *= power_heuristic(mis_pdf, lamp.pdf * shares.y / f32(cam.counts.x));
    }
    return alone;
  }
  var alone = min(environment(rd), vec3f(cut));
  if (mis_pdf > 0.0 && cam.counts.y > 0u) {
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

// Radiance along the camera ray (ro, unit rd), with alpha 0 where the ray leaves the scene
// and the host draws its backdrop, else 1.
fn path(ro_camera: vec3f, rd_camera: vec3f, rng: ptr<function, Rng>, state: ptr<function, u32>,
        caught: ptr<function, Catch>) -> vec4f {
  var ro = ro_camera;
  var rd = rd_camera;
  var throughput = vec3f(1.0);
  var radiance = vec3f(0.0);
  var mis_pdf = 0.0;  // pdf of the last scattering, when light sampling could find the same
  var bounce = 0;
  var pass_through = 0;
  var travelled = 0.0;  // through see-through surfaces since the last scattering
  let see_through = WITH_SEE_THROUGH && (cam.bvh.w & SEE_THROUGH) != 0u;
  let limit = bitcast<i32>(cam.frame.y);
  let cut = vec3f(cam.lighting.y);
  let shares = light_shares();
  loop {
    // The only tracing call of the path: camera, bounce and pass-through rays alike.
    let hit = trace_ray(ro, rd, 1e30, false);

    // A rect lamp nearer than the hit ends the path.
    if (cam.bvh.y > 0u) {
      let lamp = hit_rect(ro, rd, select(1e30, hit.t, hit.found), bounce == 0);
      if (lamp.found) {
        var seen = lamp.radiance;
        if (bounce > 0) {
          seen = min(seen, cut);
        }
        if (mis_pdf > 0.0) {
          // Its pdf from the last pass-through point, rescaled to the scattering vertex
          // where its shadow ray would have started.
          let far = (travelled + lamp.t) / lamp.t;
          seen *= power_heuristic(mis_pdf, lamp.pdf * far * far * shares.y / f32(cam.counts.x));
        }
        radiance += throughput * seen;
        break;
      }
    }

    if (!hit.found) {
      if (bounce == 0 && cam.misc.y > 0.5) {
        return vec4f(radiance, 0.0);  // the host draws its backdrop here
      }
      var env = environment(rd);
      if (bounce > 0) {
        env = min(env, cut);
      }
      if (mis_pdf > 0.0 && cam.counts.y > 0u) {
        env *= power_heuristic(mis_pdf, env_pdf(rd) * shares.x);
      }
      radiance += throughput * env;
      break;
    }

    var s = surface_at(hit, ro, rd);

    // Pass a see-through surface straight on, without counting a bounce.
    if (s.alpha < 1.0 && pass_through < MAX_PASS_THROUGH && rand(state) > s.alpha) {
      let step = 1e-4 * max(1.0, hit.t);
      ro = s.position + rd * step;
      pass_through += 1;
      if (see_through) {
        travelled += hit.t + step;
      } else {
        mis_pdf = 0.0;  // shadow rays stop here: only this path sees light through it
      }
      continue;
    }

    let receiver = WITH_CATCHERS && bounce == 0 && s.catcher;
    if (receiver) {
      (*caught).hit = true;
      (*caught).behind = select(environment(rd), vec3f(0.0), cam.misc.y > 0.5);
      s = receiver_surface(s);
    }

    // Emission, weighed against emitter sampling where that could have found it; never cut.
    var emission = throughput * s.emissive;
    if (mis_pdf > 0.0 && cam.bvh.z > 0u && s.emit_weight > 0.0) {
      emission *= power_heuristic(mis_pdf, emitter_pdf(s, rd, travelled + hit.t) * shares.z);
    }
    radiance += emission;

    // The last vertex's own ray brings only what it finds shining.
    if (bounce > limit) {
      break;
    }

    let v = -rd;
    let u = next4(rng);
    let u_light = next4(rng);
    mis_pdf = 0.0;
    travelled = 0.0;
    if (s.transmission > 0.0 && rand(state) < s.transmission * (1.0 - s.metalness)) {
      // No light sample: whatever the transmitted ray finds counts in full.
      let next = sample_transmission(s, v, u.xy, state);
      ro = next.origin;
      rd = next.dir;
      throughput *= next.factor;
    } else {
      let direct = direct_light_open(s, v, u_light);
      radiance += throughput * min(direct.lit, cut);
      if (receiver) {
        (*caught).open = min(direct.open, cut);
      }
      let next = sample_opaque(s, v, u.xyz);
      if (!next.ok) {
        break;
      }
      ro = next.origin;
      rd = next.dir;
      throughput *= next.factor;
      if (area_lights()) {
        mis_pdf = bsdf_pdf(s, v, rd);
      }
      if (receiver) {
        // The receiver's throughput is exactly 1 after its diffuse bounce.
        (*caught).open += open_light(ro, rd, mis_pdf, cam.lighting.y);
      }
    }

    if (bounce >= 3) {
      let survive = clamp(max_component(throughput), 0.05, 0.95);
      if (u.w > survive) {
        break;
      }
      throughput /= survive;
    }
    bounce += 1;
  }
  return vec4f(radiance, 1.0);
}
