// ==== Trace entry ==============================================================
// One sample pass over a band of rows: each invocation shoots one jittered camera ray
// through its pixel, folds the sample into the pixel's running mean (premultiplied, so
// pixels half over the host's backdrop average correctly), composites shadow catchers and
// writes the pixel, straight, to `output`.

// A point of normalised device space taken back through the projection, into the world.
fn unproject(ndc: vec4f) -> vec3f {
  let view = cam.projection_inverse * ndc;
  return (cam.world * vec4f(view.xyz / view.w, 1.0)).xyz;
}

// The camera ray (origin, dir) through a thin lens of radius cam.lens_radius at the camera,
// across its view axis: every ray through the lens meets the pinhole ray where that crosses
// the plane in focus, cam.focus_distance along the axis. The ray starts where the pinhole
// ray started (the near plane); u picks the point of the lens.
fn thin_lens(origin: ptr<function, vec3f>, dir: ptr<function, vec3f>, u: vec2f) {
  let forward = -normalize(cam.world[2].xyz);
  let along = dot(*dir, forward);
  if (!(along > 0.0)) {
    return;
  }
  let eye = cam.world[3].xyz;
  let near = dot(*origin - eye, forward);
  let centre = *origin - *dir * (near / along);  // where the pinhole ray crosses the lens
  let focus = centre + *dir * (cam.focus_distance / along);
  let disc = concentric_disc(u) * cam.lens_radius;
  let lens = centre + normalize(cam.world[0].xyz) * disc.x + normalize(cam.world[1].xyz) * disc.y;
  let d = normalize(focus - lens);
  *origin = lens + d * (near / dot(d, forward));
  *dir = d;
}

// Adds this sample's catcher measures to the pixel's sums and composites them over the
// mean: over the host's backdrop as the shadow's opacity alone, or over the sky behind the
// catcher, darkened or brightened by the ratio of light with and without the scene.
fn composite_catchers(idx: u32, n: u32, sample: vec4f, caught: Catch, mean: vec4f) -> vec4f {
  let slot = cam.width * cam.height + 3u * idx;
  var with_scene = vec4f(0.0);
  var alone = vec4f(0.0);
  var behind = vec4f(0.0);
  if (n > 0u) {
    with_scene = accum[slot];
    alone = accum[slot + 1u];
    behind = accum[slot + 2u];
  }
  if (caught.hit) {
    with_scene += vec4f(sample.rgb, 1.0);
    alone += vec4f(caught.open, 0.0);
    behind += vec4f(caught.behind, 0.0);
  }
  accum[slot] = with_scene;
  accum[slot + 1u] = alone;
  accum[slot + 2u] = behind;

  var shown = mean;
  if (with_scene.w > 0.0) {
    let samples = f32(n + 1u);
    let share = with_scene.w / samples;
    if (cam.transparent_backdrop > 0.5) {
      let open = luminance(alone.rgb);
      let ratio = select(1.0, luminance(with_scene.rgb) / open, open > 1e-12);
      shown.a += share * (1.0 - clamp(ratio, 0.0, 1.0));
    } else {
      let ratio = select(vec3f(1.0), with_scene.rgb / alone.rgb, alone.rgb > vec3f(1e-12));
      shown += vec4f(behind.rgb * ratio / samples, share);
    }
  }
  return shown;
}

// The grid cell of an invocation (a pixel, or a preview's block). A workgroup is a tile of
// 8 x 8 cells, and each run of 8 invocations (one SIMD group on an 8-lane CPU driver) takes a
// 4 x 2 block of it rather than a row of 8, so that its rays start closer together and walk
// more of the same nodes.
fn tile_cell(tile: vec2u, invocation: u32) -> vec2u {
  let lane = invocation & 7u;
  let run = invocation >> 3u;
  return tile * 8u + vec2u((run & 1u) * 4u + (lane & 3u), (run >> 1u) * 2u + (lane >> 2u));
}

@compute @workgroup_size(8, 8, 1)
fn trace(@builtin(workgroup_id) tile: vec3u, @builtin(local_invocation_index) invocation: u32) {
  let cell = tile_cell(tile.xy, invocation);
  let width = cam.width;
  let height = cam.height;
  // A preview traces one path per block of pixels, through its middle, and shows it in
  // the whole block.
  let block = max(cam.block, 1u);
  let corner = vec2u(cell.x * block, cell.y * block + cam.first_row);
  if (corner.x >= width || cell.y * block >= cam.rows || corner.y >= height) {
    return;
  }
  let x = min(corner.x + block / 2u, width - 1u);
  let y = min(corner.y + block / 2u, height - 1u);
  let n = cam.sample_index;
  var state = pixel_hash_state(x, y, width, n);
  var rng = pixel_rng(x, y, n);

  // The camera ray: from the near plane toward the middle of the depth range, so that a
  // perspective camera gives rays through the pixel and an orthographic one parallel rays.
  let jitter = next4(&rng);
  let px = 2.0 * (f32(x) + jitter.x) / f32(width) - 1.0;
  let py = 1.0 - 2.0 * (f32(y) + jitter.y) / f32(height);
  let near = unproject(vec4f(px, py, -1.0, 1.0));
  let mid = unproject(vec4f(px, py, 0.0, 1.0));

  var origin = near;
  var dir = normalize(mid - near);
  if (WITH_LENS && cam.lens_radius > 0.0) {
    thin_lens(&origin, &dir, jitter.zw);
  }

  var caught = Catch(false, vec3f(0.0), vec3f(0.0));
  first_surface = SKY_GUIDE;
  var sample = path(origin, dir, &rng, &state, &caught);
  if (has_nan(sample.rgb) || has_nan(vec3f(sample.a, 0.0, 0.0)) || has_nan(caught.open) ||
      has_nan(caught.behind)) {
    sample = vec4f(0.0, 0.0, 0.0, 1.0);
    caught.hit = false;
  }

  // Catcher samples count as empty in the mean; the catcher sums show them.
  let idx = y * width + x;
  var premultiplied = select(vec4f(sample.rgb * sample.a, sample.a), vec4f(0.0), caught.hit);
  if (COUNTERS) {
    premultiplied = vec4f(counted);
  }
  var mean = premultiplied;
  if (n > 0u) {
    mean = running_mean(accum[idx], n, premultiplied);
  }
  accum[idx] = mean;

  var shown = mean;
  if (WITH_CATCHERS && (cam.detail & CATCHERS) != 0u) {
    shown = composite_catchers(idx, n, sample, caught, mean);
  }
  if (WITH_GUIDES) {
    store_guides(idx, n, premultiplied, sample.a, shown);
  }
  let straight = select(vec3f(0.0), shown.rgb / shown.a, shown.a > 1e-4);
  let pixel = vec4f(min(straight, vec3f(60000.0)), shown.a);
  for (var dy = 0u; dy < block; dy++) {
    for (var dx = 0u; dx < block; dx++) {
      let at = corner + vec2u(dx, dy);
      if (at.x < width && at.y < height) {
        textureStore(output, at, pixel);
      }
    }
  }
}
