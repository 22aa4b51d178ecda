// The denoiser: a first-order regression on the guides, cross-filtered between two halves of
// the samples.
//
// The passes leave the shown picture, the guides of every pixel's first surfaces (albedo,
// shading normal, distance, the second moment of the samples' luminance) and the mean of the
// even samples alone (see the integrator's guides section); the odd samples' mean follows from
// the two. `prepare` splits every pixel into these two halves, divides the albedo out (the
// light that reaches the surface) and estimates their noise. `regress` fits, around every
// pixel and for each half, the light as a linear function of the guides (normal, distance,
// albedo) by weighted least squares, and takes the fit's value at the pixel: a pixel whose
// samples met two surfaces, or that lies on a curved surface, is a blend that a linear
// function of its blended guides follows, where a weighted mean would blur. The weights
// compare 3 x 3 patches of the other half's brightness, measured in its noise (non-local
// means), so that a weight never favours the noise of the samples it averages. The window is
// 5 x 5 pixels; the fit's error is estimated by how far one half's fit lies from the other
// half, and `blend` mixes the fit and the unfiltered pixel by the inverse of their errors,
// multiplies the albedo back in and gives back, spread wide (summed by `sum_rows` and
// `sum_columns`), the light that holding down lone bright samples took. Alpha is never
// filtered: pixels keep their own, pixels without coverage or without a surface (the
// backdrop, the sky, lamps, shadow catchers) keep their colour and lend none to their
// neighbours.

struct Params {
  width: u32,
  height: u32,
  samples: u32,  // per pixel in the picture
  pad: u32,
}

@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(1) var<storage, read> guides: array<vec4f>;
// Per pixel i of P: [i] the mean normal and distance, [P + i] the mean albedo and whether the
// pixel is filtered at all (1 or 0).
@group(0) @binding(2) var<storage, read_write> features: array<vec4f>;
// Per pixel: [i] and [P + i] the light of the even and of the odd samples (the colour with the
// albedo divided out) and the brightness that holding the pixel down took (w of [i]) and left
// (w of [P + i]), [2 P + i] their brightness (x, y) and the variance of one half's brightness
// (z), [3 P + i] the taken and the left brightness summed along the pixel's row (x, y) and
// those sums summed down its column (z, w).
@group(0) @binding(3) var<storage, read_write> halves: array<vec4f>;
// Per pixel: [i] the halves' mean, [P + i] the fit, each as light (rgb) and its estimated
// error (w).
@group(0) @binding(4) var<storage, read_write> fits: array<vec4f>;
// The result: premultiplied, and straight as the kernel's output shows it.
@group(0) @binding(5) var<storage, read_write> denoised: array<vec4f>;
@group(0) @binding(6) var picture: texture_storage_2d<rgba16float, write>;

const ALBEDO_FLOOR: f32 = 0.02;   // below it a channel is filtered as colour, not divided
const FEW_SAMPLES: u32 = 4u;      // below this, the variance is estimated from the neighbours
const FIREFLY_RATIO: f32 = 1.25;  // brighter than this times its neighbours: a rare bright path
const FIREFLY_SAMPLES: f32 = 2.5; // ... if its mean rests on fewer samples than this
const GIVEN_BACK: i32 = 48;      // what holding down takes is given back over 97 x 97 pixels
const PATCH_BANDWIDTH: f32 = 0.45;  // how far apart in their noise patches still blend
const RIDGE: f32 = 1e-3;          // keeps the fit's slopes small where the guides barely vary
const RADIUS: i32 = 2;            // of the fit's window, 5 x 5 pixels
const ESTIMATES: u32 = 2u;        // blended: the pixel's mean as it is, and the fit

fn luminance(c: vec3f) -> f32 {
  return dot(c, vec3f(0.2126, 0.7152, 0.0722));
}

fn pixel_count() -> u32 {
  return params.width * params.height;
}

fn inside(p: vec2i) -> bool {
  return p.x >= 0 && p.y >= 0 && p.x < i32(params.width) && p.y < i32(params.height);
}

fn index_of(p: vec2i) -> u32 {
  return u32(p.y) * params.width + u32(p.x);
}

// What the albedo is divided out by: the mean albedo, a floor on each channel.
fn albedo_scale(i: u32) -> vec3f {
  return max(guides[pixel_count() + i].rgb, vec3f(ALBEDO_FLOOR));
}


// The variance of one half's mean brightness, the albedo divided out: from the pixel's own
// samples' moments, or with too few of them from the spread of its like neighbours' means.
fn half_variance(p: vec2i, filtered: bool) -> f32 {
  let total = pixel_count();
  let i = index_of(p);
  if (params.samples >= FEW_SAMPLES) {
    let mean = luminance(guides[i].rgb);
    let spread = max(guides[total + i].w - mean * mean, 0.0) / f32(params.samples - 1u);
    let scale = luminance(albedo_scale(i));
    return 2.0 * spread / (scale * scale);
  }
  if (!filtered) {
    return 0.0;
  }
  var sum = 0.0;
  var squares = 0.0;
  var count = 0.0;
  let normal = normalize(guides[2u * total + i].xyz);
  for (var dy = -2; dy <= 2; dy++) {
    for (var dx = -2; dx <= 2; dx++) {
      let q = p + vec2i(dx, dy);
      if (!inside(q)) {
        continue;
      }
      let j = index_of(q);
      if (dot(normal, guides[2u * total + j].xyz) < 0.8 || guides[j].a <= 0.0) {
        continue;
      }
      let l = luminance(guides[j].rgb) / luminance(albedo_scale(j));
      sum += l;
      squares += l * l;
      count += 1.0;
    }
  }
  return 2.0 * max(squares / count - (sum / count) * (sum / count), 0.0);
}

// A pixel brighter than its neighbours whose mean rests on one or two of its samples met a
// rare bright path: at a few samples it would stand out, and the fits would smear it into a
// blot. Its light is held down to what its neighbours make likely; the second brightest
// neighbour sets the bound, so that two such pixels side by side do not shield each other.
// What it loses is not dropped: `blend` gives it back to the pixels around it.
fn firefly_factor(p: vec2i, filtered: bool) -> f32 {
  let total = pixel_count();
  let i = index_of(p);
  let own = luminance(guides[i].rgb);
  let lopsided = guides[total + i].w > own * own * f32(params.samples) / FIREFLY_SAMPLES;
  if (!filtered || !lopsided) {
    return 1.0;
  }
  var first = 0.0;
  var second = 0.0;
  for (var dy = -1; dy <= 1; dy++) {
    for (var dx = -1; dx <= 1; dx++) {
      let q = p + vec2i(dx, dy);
      if ((dx != 0 || dy != 0) && inside(q)) {
        let l = luminance(guides[index_of(q)].rgb);
        second = max(second, min(first, l));
        first = max(first, l);
      }
    }
  }
  let limit = FIREFLY_RATIO * second;
  return select(1.0, limit / own, own > limit);
}

@compute @workgroup_size(8, 8, 1)
fn prepare(@builtin(global_invocation_id) gid: vec3u) {
  if (gid.x >= params.width || gid.y >= params.height) {
    return;
  }
  let p = vec2i(gid.xy);
  let i = index_of(p);
  let total = pixel_count();
  let shown = guides[i];
  let shape = guides[2u * total + i];
  let filtered = shown.a > 0.0 && dot(shape.xyz, shape.xyz) > 1e-6;
  features[i] = shape;
  features[total + i] = vec4f(guides[total + i].rgb, select(0.0, 1.0, filtered));

  // The even samples are the first of every two: with an odd count they are one more.
  let n = params.samples;
  let even = guides[3u * total + i].rgb;
  var odd = even;
  if (n >= 2u) {
    odd = (shown.rgb * f32(n) - even * f32((n + 1u) / 2u)) / f32(n / 2u);
  }
  // The fits work on the light that reaches the surface, its albedo divided out: texture
  // and edges of colour then stay sharp whatever the fits blend.
  let held = firefly_factor(p, filtered);
  let factor = held / albedo_scale(i);
  let a = even * factor;
  let b = odd * factor;
  let own = select(0.0, luminance(shown.rgb), filtered);
  halves[i] = vec4f(a, own * (1.0 - held));
  halves[total + i] = vec4f(b, own * held);
  // The variance of a half from the samples' moments sees only noise of the luminance; the
  // halves' difference also sees noise of the hue, which dividing by a dark channel of the
  // albedo swells.
  let apart = luminance(a) - luminance(b);
  let variance = max(half_variance(p, filtered) * held * held, 0.5 * apart * apart);
  halves[2u * total + i] = vec4f(luminance(a), luminance(b), variance, 0.0);
}

// The workgroup's 8 x 8 pixels fit from the window around each, 12 x 12 pixels in all, and
// compare patches around those, 14 x 14: each is read from the buffers once, into workgroup
// memory, instead of by every pixel whose window or patches hold it.
const GROUP: i32 = 8;                          // the workgroup's side, in pixels
const TAPS_SIDE: i32 = GROUP + 2 * RADIUS;     // 12
const PATCHES_SIDE: i32 = TAPS_SIDE + 2;       // 14: a 3 x 3 patch around every tap

// The brightness of both halves (x, y) and the variance of one (z) of the pixels under the
// patches, the picture's nearest pixel standing for those outside it.
var<workgroup> patch_pixels: array<vec3f, PATCHES_SIDE * PATCHES_SIDE>;

// What a fit reads of a pixel in its window; `albedo.w` is 0 where the pixel is not
// filtered or lies outside the picture.
struct Tap {
  shape: vec4f,   // mean normal and distance
  albedo: vec4f,  // mean albedo, and whether filtered
  a: vec3f,       // the halves' light
  b: vec3f,
}
var<workgroup> taps: array<Tap, TAPS_SIDE * TAPS_SIDE>;

// Fills both tiles for the workgroup whose first pixel is `corner`.
fn load_tiles(corner: vec2i, local: u32) {
  let total = pixel_count();
  let edge = vec2i(i32(params.width) - 1, i32(params.height) - 1);
  for (var k = i32(local); k < PATCHES_SIDE * PATCHES_SIDE; k += GROUP * GROUP) {
    let q = corner - vec2i(RADIUS + 1) + vec2i(k % PATCHES_SIDE, k / PATCHES_SIDE);
    patch_pixels[k] = halves[2u * total + index_of(clamp(q, vec2i(0), edge))].xyz;
  }
  for (var k = i32(local); k < TAPS_SIDE * TAPS_SIDE; k += GROUP * GROUP) {
    let q = corner - vec2i(RADIUS) + vec2i(k % TAPS_SIDE, k / TAPS_SIDE);
    // Zeroed by hand: a variable declared without a value inside a loop kept the previous
    // round's value with this toolchain.
    var tap = Tap(vec4f(0.0), vec4f(0.0), vec3f(0.0), vec3f(0.0));  // not filtered
    if (inside(q)) {
      let j = index_of(q);
      tap = Tap(features[j], features[total + j], halves[j].rgb, halves[total + j].rgb);
    }
    taps[k] = tap;
  }
}

// The tap at `offset` from the workgroup's first pixel.
fn tap_at(offset: vec2i) -> Tap {
  let k = offset + vec2i(RADIUS);
  return taps[k.y * TAPS_SIDE + k.x];
}

// The patch pixel at `offset` from the workgroup's first pixel.
fn patch_pixel(offset: vec2i) -> vec3f {
  let k = offset + vec2i(RADIUS + 1);
  return patch_pixels[k.y * PATCHES_SIDE + k.x];
}

// The 3 x 3 patch around `offset`, row by row.
fn patch_at(offset: vec2i) -> array<vec3f, 9> {
  var pixels: array<vec3f, 9>;
  for (var k = 0; k < 9; k++) {
    pixels[k] = patch_pixel(offset + vec2i(k % 3 - 1, k / 3 - 1));
  }
  return pixels;
}

// How alike the patch `centre` and the 3 x 3 patch around `offset` are in each half's
// brightness, measured in their noise: near 1 when they differ by no more than the noise,
// falling off beyond.
fn patch_weights(centre: array<vec3f, 9>, offset: vec2i) -> vec2f {
  var distance = vec2f(0.0);
  for (var k = 0; k < 9; k++) {
    let u = centre[k];
    let v = patch_pixel(offset + vec2i(k % 3 - 1, k / 3 - 1));
    let d = u.xy - v.xy;
    // The noise's expected share of the squared difference is taken off.
    let noise = u.z + min(u.z, v.z);
    distance += (d * d - noise) / (1e-10 + PATCH_BANDWIDTH * PATCH_BANDWIDTH * (u.z + v.z));
  }
  return exp(-max(distance / 9.0, vec2f(0.0)));
}

// The fit's terms at a tap, relative to the pixel being fitted: 1 and the normal, then the
// distance and the albedo.
struct Terms {
  first: vec4f,
  second: vec4f,
}

fn terms(tap: Tap, shape: vec4f, albedo: vec3f) -> Terms {
  let n = tap.shape.xyz - shape.xyz;
  return Terms(vec4f(1.0, n), vec4f((tap.shape.w - shape.w) / max(shape.w, 1e-3),
                                    tap.albedo.rgb - albedo));
}

// Normal equations of one half's fit, in blocks of the two groups of four terms: their
// weighted products (first with first, second with first, second with second) and their
// weighted products with the light. Whole vectors and matrices stay in registers where
// arrays indexed in loops would not.
struct Equations {
  ff: mat4x4f,
  sf: mat4x4f,
  ss: mat4x4f,
  rf: mat4x3f,
  rs: mat4x3f,
}

fn outer4(a: vec4f, b: vec4f) -> mat4x4f {
  return mat4x4f(a * b.x, a * b.y, a * b.z, a * b.w);
}

fn add_tap(e: ptr<function, Equations>, x: Terms, weight: f32, light: vec3f) {
  let wf = weight * x.first;
  let ws = weight * x.second;
  (*e).ff += outer4(x.first, wf);
  (*e).sf += outer4(x.second, wf);
  (*e).ss += outer4(x.second, ws);
  (*e).rf += mat4x3f(light * wf.x, light * wf.y, light * wf.z, light * wf.w);
  (*e).rs += mat4x3f(light * ws.x, light * ws.y, light * ws.z, light * ws.w);
}

// The normal equations are solved by Cholesky in blocks of four terms, every step written out
// on whole matrices and vectors so that they stay in registers: indexed arrays would live in
// memory, which costs a CPU driver a load or a store per lane at every step. A matrix's
// element [c][r] is row r of column c.

// The lower factor L of a symmetric 4 x 4 matrix (L L^T = a), and whether every pivot is
// positive.
struct Factor {
  l: mat4x4f,
  ok: bool,
}

fn cholesky(a: mat4x4f) -> Factor {
  let d0 = a[0][0];
  let l00 = sqrt(d0);
  let l10 = a[0][1] / l00;
  let l20 = a[0][2] / l00;
  let l30 = a[0][3] / l00;
  let d1 = a[1][1] - l10 * l10;
  let l11 = sqrt(d1);
  let l21 = (a[1][2] - l20 * l10) / l11;
  let l31 = (a[1][3] - l30 * l10) / l11;
  let d2 = a[2][2] - l20 * l20 - l21 * l21;
  let l22 = sqrt(d2);
  let l32 = (a[2][3] - l30 * l20 - l31 * l21) / l22;
  let d3 = a[3][3] - l30 * l30 - l31 * l31 - l32 * l32;
  let l = mat4x4f(vec4f(l00, l10, l20, l30), vec4f(0.0, l11, l21, l31),
                  vec4f(0.0, 0.0, l22, l32), vec4f(0.0, 0.0, 0.0, sqrt(d3)));
  return Factor(l, d0 > 1e-20 && d1 > 1e-20 && d2 > 1e-20 && d3 > 1e-20);
}

// Solves L z = y for a lower L, the columns of y being the values of the four terms (y's
// rows are unknowns apart: z = y L^-T).
fn forward(l: mat4x4f, y: mat4x4f) -> mat4x4f {
  let z0 = y[0] / l[0][0];
  let z1 = (y[1] - l[0][1] * z0) / l[1][1];
  let z2 = (y[2] - l[0][2] * z0 - l[1][2] * z1) / l[2][2];
  let z3 = (y[3] - l[0][3] * z0 - l[1][3] * z1 - l[2][3] * z2) / l[3][3];
  return mat4x4f(z0, z1, z2, z3);
}

// Solves L^T x = z for a lower L, term by term as `forward` (x = z L^-1).
fn backward(l: mat4x4f, z: mat4x4f) -> mat4x4f {
  let x3 = z[3] / l[3][3];
  let x2 = (z[2] - l[2][3] * x3) / l[2][2];
  let x1 = (z[1] - l[1][2] * x2 - l[1][3] * x3) / l[1][1];
  let x0 = (z[0] - l[0][1] * x1 - l[0][2] * x2 - l[0][3] * x3) / l[0][0];
  return mat4x4f(x0, x1, x2, x3);
}

fn diagonal(d: vec4f) -> mat4x4f {
  return mat4x4f(vec4f(d.x, 0.0, 0.0, 0.0), vec4f(0.0, d.y, 0.0, 0.0), vec4f(0.0, 0.0, d.z, 0.0),
                 vec4f(0.0, 0.0, 0.0, d.w));
}

fn light_columns(m: mat4x3f) -> mat4x4f {
  return mat4x4f(vec4f(m[0], 0.0), vec4f(m[1], 0.0), vec4f(m[2], 0.0), vec4f(m[3], 0.0));
}

// The value at the pixel of the least-squares fit whose normal equations are `e`, by
// Cholesky; the slopes are held small by a ridge, and where the equations still fail the
// weighted mean stands. With the first terms' block A = ff, the second's C = ss and
// B = sf between them: A = L1 L1^T, the factor's lower left block M = B L1^-T, and
// C - M M^T = L2 L2^T.
fn solve(e: Equations) -> vec3f {
  let mean = e.rf[0] / max(e.ff[0][0], 1e-20);
  let ridge = RIDGE * e.ff[0][0] + 1e-20;
  // Every term but the constant one gets the ridge.
  let first = cholesky(e.ff + diagonal(vec4f(0.0, ridge, ridge, ridge)));
  let m = forward(first.l, e.sf);
  let second = cholesky(e.ss + diagonal(vec4f(ridge)) - m * transpose(m));
  // Forward through both blocks, then back.
  let z1 = forward(first.l, light_columns(e.rf));
  let z2 = forward(second.l, light_columns(e.rs) - z1 * transpose(m));
  let x2 = backward(second.l, z2);
  let value = backward(first.l, z1 - x2 * m)[0].xyz;
  return select(mean, value, first.ok && second.ok && all(abs(value) < vec3f(1e30)));
}

@compute @workgroup_size(GROUP, GROUP, 1)
fn regress(@builtin(global_invocation_id) gid: vec3u, @builtin(workgroup_id) group: vec3u,
           @builtin(local_invocation_index) local: u32) {
  let corner = vec2i(group.xy) * GROUP;
  load_tiles(corner, local);
  workgroupBarrier();
  if (gid.x >= params.width || gid.y >= params.height) {
    return;
  }
  let p = vec2i(gid.xy);
  let i = index_of(p);
  let total = pixel_count();
  // The pixel's own values are in the tiles too.
  let own = p - corner;
  let mine = tap_at(own);
  if (mine.albedo.w == 0.0) {
    return;
  }
  let a = mine.a;
  let b = mine.b;
  // The halves as they are. A fit is judged against a half, whose noise adds to its error;
  // the pixel's own mean has half a half's variance, so it stands at one and a half halves'
  // variance.
  let noise = 1.5 * patch_pixel(own).z;
  fits[i] = vec4f((a + b) / 2.0, noise);

  let shape = mine.shape;
  let albedo = mine.albedo.rgb;
  let centre = patch_at(own);
  var from_a: Equations;
  var from_b: Equations;
  for (var dy = -RADIUS; dy <= RADIUS; dy++) {
    for (var dx = -RADIUS; dx <= RADIUS; dx++) {
      let offset = own + vec2i(dx, dy);
      let tap = tap_at(offset);
      if (tap.albedo.w == 0.0) {
        continue;
      }
      // Each half is weighted by the other's patches.
      let weights = patch_weights(centre, offset);
      let x = terms(tap, shape, albedo);
      add_tap(&from_a, x, weights.y, tap.a);
      add_tap(&from_b, x, weights.x, tap.b);
    }
  }
  let fit_a = solve(from_a);
  let fit_b = solve(from_b);
  // Each half's fit against the other half, which it never saw: their squared difference is
  // the fit's error plus the noise of a half.
  let off_a = luminance(fit_a - b);
  let off_b = luminance(fit_b - a);
  fits[total + i] = vec4f((fit_a + fit_b) / 2.0, (off_a * off_a + off_b * off_b) / 2.0);
}

// What holding down lone bright samples took is given back to the pixels around them, each
// in proportion to its own light: the picture keeps its light, and since each pixel gains
// the same share as its neighbours, edges stay as sharp as they were and no blot appears.
// The light taken and left is summed over the 97 x 97 pixels around each pixel, along rows
// and then down columns, each by a window sliding along it: an invocation per row, then per
// column.

// The light that holding down took at q (x) and left there (y).
fn held(q: vec2i) -> vec2f {
  let i = index_of(q);
  return vec2f(halves[i].w, halves[pixel_count() + i].w);
}

// The row sums, into xy of halves[3 P + i].
@compute @workgroup_size(64, 1, 1)
fn sum_rows(@builtin(global_invocation_id) gid: vec3u) {
  if (gid.x >= params.height) {
    return;
  }
  let y = i32(gid.x);
  let width = i32(params.width);
  let sums = 3u * pixel_count();
  var sum = vec2f(0.0);
  for (var x = 0; x < min(GIVEN_BACK, width); x++) {
    sum += held(vec2i(x, y));
  }
  for (var x = 0; x < width; x++) {
    if (x + GIVEN_BACK < width) {
      sum += held(vec2i(x + GIVEN_BACK, y));
    }
    halves[sums + index_of(vec2i(x, y))] = vec4f(sum, 0.0, 0.0);
    if (x >= GIVEN_BACK) {
      sum -= held(vec2i(x - GIVEN_BACK, y));
    }
  }
}

// The row sums summed down columns, into zw of halves[3 P + i].
@compute @workgroup_size(64, 1, 1)
fn sum_columns(@builtin(global_invocation_id) gid: vec3u) {
  if (gid.x >= params.width) {
    return;
  }
  let x = i32(gid.x);
  let height = i32(params.height);
  let sums = 3u * pixel_count();
  var sum = vec2f(0.0);
  for (var y = 0; y < min(GIVEN_BACK, height); y++) {
    sum += halves[sums + index_of(vec2i(x, y))].xy;
  }
  for (var y = 0; y < height; y++) {
    if (y + GIVEN_BACK < height) {
      sum += halves[sums + index_of(vec2i(x, y + GIVEN_BACK))].xy;
    }
    let i = sums + index_of(vec2i(x, y));
    let row = halves[i].xy;
    halves[i] = vec4f(row, sum);
    if (y >= GIVEN_BACK) {
      sum -= halves[sums + index_of(vec2i(x, y - GIVEN_BACK))].xy;
    }
  }
}

// The factor that gives the held light back at p.
fn given_back(p: vec2i) -> f32 {
  let sums = halves[3u * pixel_count() + index_of(p)].zw;
  return 1.0 + select(0.0, sums.x / sums.y, sums.y > 0.0);
}

@compute @workgroup_size(8, 8, 1)
fn blend(@builtin(global_invocation_id) gid: vec3u) {
  if (gid.x >= params.width || gid.y >= params.height) {
    return;
  }
  let p = vec2i(gid.xy);
  let i = index_of(p);
  let total = pixel_count();
  let shown = guides[i];
  var colour = shown.rgb;
  if (features[total + i].w != 0.0) {
    // Each estimate's error, averaged over the filtered neighbours, one pixel's being too
    // noisy; but never below the pixel's own, so that a fit that loses a small highlight is
    // not chosen for doing well beside it.
    var sum = vec3f(0.0);
    var weights = 0.0;
    for (var k = 0u; k < ESTIMATES; k++) {
      var error = 0.0;
      var count = 0.0;
      for (var dy = -1; dy <= 1; dy++) {
        for (var dx = -1; dx <= 1; dx++) {
          let q = p + vec2i(dx, dy);
          if (inside(q) && features[total + index_of(q)].w != 0.0) {
            error += fits[k * total + index_of(q)].w;
            count += 1.0;
          }
        }
      }
      let weight = 1.0 / max(max(error / count, fits[k * total + i].w), 1e-20);
      sum += weight * fits[k * total + i].rgb;
      weights += weight;
    }
    // A fit can overshoot below zero where the light falls steeply.
    colour = albedo_scale(i) * max(sum / weights, vec3f(0.0)) * given_back(p);
  }
  denoised[i] = vec4f(colour, shown.a);
  let straight = select(vec3f(0.0), colour / shown.a, shown.a > 1e-4);
  textureStore(picture, gid.xy, vec4f(min(straight, vec3f(60000.0)), shown.a));
}
