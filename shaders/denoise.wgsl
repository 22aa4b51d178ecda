// The denoiser: an edge-avoiding a-trous wavelet filter over the picture's illumination.
//
// The passes leave the shown picture and the guides of every pixel's first surfaces (albedo,
// shading normal, distance, and the second moment of the samples' luminance; see the
// integrator's guides section). `prepare` divides the albedo out of the picture and estimates
// the variance of each pixel's mean; `level` runs once per level with taps `step` pixels
// apart (1, 2, 4, ...), each tap weighted by the B3 spline, by how alike the albedo, normals
// and distances are, and by how far the illumination lies apart measured in its standard
// deviation, so that edges of geometry and of light stay sharp while noise is averaged away;
// `finish` multiplies the albedo back in. Alpha is never filtered: pixels keep their own,
// pixels without coverage or without a surface (the backdrop, the sky, lamps, shadow
// catchers) keep their colour and lend none to their neighbours.

struct Params {
  width: u32,
  height: u32,
  samples: u32,  // per pixel in the picture
  step: u32,     // between the taps of this level, in pixels
}

@group(0) @binding(0) var<uniform> params: Params;
@group(0) @binding(1) var<storage, read> guides: array<vec4f>;
// Per pixel i of P: [i] the mean normal and distance, [P + i] the distance's slopes along x
// and y, the alpha, and whether the pixel is filtered at all (1 or 0), [2 P + i] what the
// albedo is divided out by and its luminance.
@group(0) @binding(2) var<storage, read_write> features: array<vec4f>;
// The illumination (rgb) and the variance of its brightness (w), read and written by levels.
// The edges of light are judged by the brightness, the colour's luminance over the albedo's:
// dividing by a dark channel of the albedo would swell that channel's noise beyond what the
// samples' variance says.
@group(0) @binding(3) var<storage, read_write> light_in: array<vec4f>;
@group(0) @binding(4) var<storage, read_write> light_out: array<vec4f>;
// The result: premultiplied, and straight as the kernel's output shows it.
@group(0) @binding(5) var<storage, read_write> denoised: array<vec4f>;
@group(0) @binding(6) var picture: texture_storage_2d<rgba16float, write>;

const ALBEDO_FLOOR: f32 = 0.02;   // below it a channel is filtered as colour, not divided
const SIGMA_LIGHT: f32 = 2.0;     // standard deviations of illumination that still blend
const SIGMA_NORMAL: f32 = 64.0;   // exponent on the normals' cosine
const SIGMA_DEPTH: f32 = 1.0;     // distance slopes that still blend
const SIGMA_ALBEDO: f32 = 0.05;   // differences of albedo that still blend
const FEW_SAMPLES: u32 = 4u;      // below this, the variance is estimated from the neighbours
const FIREFLY_RATIO: f32 = 2.0;   // brighter than this times its neighbours: a rare bright path
const FIREFLY_SAMPLES: f32 = 3.0; // ... if its mean rests on fewer samples than this
const B3: array<f32, 3> = array<f32, 3>(0.375, 0.25, 0.0625);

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

// How much the distance differs from a neighbour's along an axis, 1e30 outside the picture.
fn step_to(p: vec2i, z: f32) -> f32 {
  return select(1e30, abs(guides[2u * pixel_count() + index_of(p)].w - z), inside(p));
}

// The smaller of the forward and backward difference: across an occluding edge one side
// still lies on the pixel's own surface.
fn slope(p: vec2i, axis: vec2i, z: f32) -> f32 {
  let smaller = min(step_to(p + axis, z), step_to(p - axis, z));
  return select(smaller, 0.0, smaller >= 1e30);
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
  let moments = guides[total + i];
  let shape = guides[2u * total + i];
  let scale = albedo_scale(i);
  let light = shown.rgb / scale;
  let filtered = shown.a > 0.0 && dot(shape.xyz, shape.xyz) > 1e-6;
  features[i] = shape;
  features[total + i] = vec4f(slope(p, vec2i(1, 0), shape.w), slope(p, vec2i(0, 1), shape.w),
                              shown.a, select(0.0, 1.0, filtered));
  features[2u * total + i] = vec4f(scale, luminance(scale));

  // The variance of the pixel's mean: from its own samples' moments, or with too few of them
  // from the spread of its like neighbours' means.
  var variance = 0.0;
  if (params.samples >= FEW_SAMPLES) {
    let mean = luminance(shown.rgb);
    let spread = max(moments.w - mean * mean, 0.0) / f32(params.samples - 1u);
    variance = spread / (luminance(scale) * luminance(scale));
  } else if (filtered) {
    var sum = 0.0;
    var squares = 0.0;
    var count = 0.0;
    let normal = normalize(shape.xyz);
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
    variance = max(squares / count - (sum / count) * (sum / count), 0.0);
  }
  // A pixel far brighter than its neighbours whose mean rests on one or two of its samples met
  // a rare bright path: at a few samples it would stand out, and the levels would smear it
  // into a blot. Its light is held down to what its neighbours make likely; the second
  // brightest neighbour sets the bound, so that two such pixels side by side do not shield
  // each other.
  var factor = 1.0;
  let own = luminance(shown.rgb);
  let lopsided = moments.w > own * own * f32(params.samples) / FIREFLY_SAMPLES;
  if (filtered && lopsided) {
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
    if (own > limit) {
      factor = limit / own;
    }
  }
  light_out[i] = vec4f(light * factor, variance * factor * factor);
}

fn brightness(light: vec3f, scale: vec4f) -> f32 {
  return luminance(light * scale.rgb) / scale.w;
}

@compute @workgroup_size(8, 8, 1)
fn level(@builtin(global_invocation_id) gid: vec3u) {
  if (gid.x >= params.width || gid.y >= params.height) {
    return;
  }
  let p = vec2i(gid.xy);
  let i = index_of(p);
  let total = pixel_count();
  let centre = light_in[i];
  let extra = features[total + i];
  if (extra.w == 0.0) {
    light_out[i] = centre;
    return;
  }
  let shape = features[i];
  let normal = normalize(shape.xyz);

  // The variance blurred over the 3 x 3 neighbours, a steadier measure of the noise.
  var variance = 0.0;
  var kept = 0.0;
  for (var dy = -1; dy <= 1; dy++) {
    for (var dx = -1; dx <= 1; dx++) {
      let q = p + vec2i(dx, dy);
      if (inside(q)) {
        let k = B3[abs(dx)] * B3[abs(dy)];
        variance += k * light_in[index_of(q)].w;
        kept += k;
      }
    }
  }
  let noise = max(variance / kept, 0.0);
  let albedo = features[2u * total + i];
  let bright = brightness(centre.rgb, albedo);

  var sum = vec4f(0.0);
  var weights = 0.0;
  let spacing = i32(params.step);
  for (var dy = -2; dy <= 2; dy++) {
    for (var dx = -2; dx <= 2; dx++) {
      let q = p + vec2i(dx, dy) * spacing;
      if (!inside(q)) {
        continue;
      }
      let j = index_of(q);
      let other = light_in[j];
      var w = B3[abs(dx)] * B3[abs(dy)];
      if (dx != 0 || dy != 0) {
        if (features[total + j].w == 0.0) {
          continue;
        }
        let theirs = features[j];
        let along = abs(f32(dx * spacing)) * extra.x + abs(f32(dy * spacing)) * extra.y;
        let depth = abs(theirs.w - shape.w) / (SIGMA_DEPTH * along + 1e-3 * shape.w + 1e-6);
        // Both pixels' noise: one that met a rare bright path is not held apart for it.
        let tolerance = SIGMA_LIGHT * sqrt(noise + max(other.w, 0.0)) + 1e-6;
        // Light that a surface reflects whatever its colour (a dielectric's gloss) does not
        // scale with the albedo: across an edge of the albedo it would not come back right.
        let their_albedo = features[2u * total + j];
        let unlike = length(their_albedo.rgb - albedo.rgb) / SIGMA_ALBEDO;
        w *= pow(max(dot(normal, theirs.xyz), 0.0), SIGMA_NORMAL) *
             exp(-depth - unlike - abs(brightness(other.rgb, their_albedo) - bright) / tolerance);
      }
      sum += vec4f(other.rgb * w, other.w * w * w);
      weights += w;
    }
  }
  light_out[i] = vec4f(sum.rgb / weights, sum.w / (weights * weights));
}

@compute @workgroup_size(8, 8, 1)
fn finish(@builtin(global_invocation_id) gid: vec3u) {
  if (gid.x >= params.width || gid.y >= params.height) {
    return;
  }
  let i = gid.y * params.width + gid.x;
  let shown = guides[i];
  var colour = shown.rgb;
  if (features[pixel_count() + i].w != 0.0) {
    colour = albedo_scale(i) * light_in[i].rgb;
  }
  denoised[i] = vec4f(colour, shown.a);
  let straight = select(vec3f(0.0), colour / shown.a, shown.a > 1e-4);
  textureStore(picture, gid.xy, vec4f(min(straight, vec3f(60000.0)), shown.a));
}
