// ==== Random sequences and sampling helpers =================================
// Two generators per invocation: Owen-scrambled Sobol points (`Rng`, four dimensions per
// draw) for everything that gains from stratification, and a plain hash stream (`rand`)
// for yes/no decisions. All integer arithmetic wraps modulo 2^32.

struct Rng {
  index: u32,  // the sample index within the pixel's accumulation
  seed: u32,   // the pixel's scramble seed, the same for all its samples
  draw: u32,   // four-dimensional draws taken so far by this sample
}

// The 32-bit PCG hash: one LCG step, then the RXS-M-XS output permutation.
fn pcg(v: u32) -> u32 {
  let state = v * 747796405u + 2891336453u;
  let word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

// The top 24 bits as a float in [0, 1): never 1.
fn to_unit(x: u32) -> f32 {
  return f32(x >> 8u) * (1.0 / 16777216.0);
}

// The hash stream: advances the state and returns a number in [0, 1).
fn rand(state: ptr<function, u32>) -> f32 {
  *state = pcg(*state);
  return to_unit(*state);
}

fn hash_combine(seed: u32, v: u32) -> u32 {
  return seed ^ (v + (seed << 6u) + (seed >> 2u));
}

// Owen scrambling of a 32-bit fraction (Burley 2020, Laine-Karras style hash): each bit of
// x is flipped by a function of the bits above it only, so the low k bits of inputs below
// 2^k are permuted among themselves.
fn nested_uniform_scramble(x: u32, seed: u32) -> u32 {
  var v = reverseBits(x) + seed;
  v ^= v * 0x6c50b47cu;
  v ^= v * 0xb82f1e52u;
  v ^= v * 0xc7afe638u;
  v ^= v * 0x8d22f6e6u;
  return reverseBits(v);
}

// Sobol dimensions two to four of a point index, as 32-bit fractions. The direction
// numbers come from the primitive polynomials' recurrences as the index's bits are walked,
// so nothing is read from memory and only as many steps are taken as the index has bits.
fn sobol_234(index: u32) -> vec3u {
  var d1 = 0x80000000u;                                      // x + 1
  var d2 = vec2u(0x80000000u, 0xc0000000u);                  // x^2 + x + 1, m = 1, 3
  var d3 = vec3u(0x80000000u, 0xc0000000u, 0x20000000u);     // x^3 + x + 1, m = 1, 3, 1
  var acc = vec3u(0u);
  var bits = index;
  while (bits != 0u) {
    if ((bits & 1u) != 0u) {
      acc ^= vec3u(d1, d2.x, d3.x);
    }
    bits >>= 1u;
    d1 ^= d1 >> 1u;
    d2 = vec2u(d2.y, d2.x ^ (d2.x >> 2u) ^ d2.y);
    d3 = vec3u(d3.y, d3.z, d3.x ^ (d3.x >> 3u) ^ d3.y);
  }
  return acc;
}

// The first four Sobol dimensions of a point index, unscrambled, as 32-bit fractions.
fn sobol4(index: u32) -> vec4u {
  return vec4u(reverseBits(index), sobol_234(index));
}

// One four-dimensional draw. The masked, scrambled index shuffles the pixel's samples
// differently for every draw (Burley's padding), so draws stay decorrelated; with the mask
// 2^k - 1 the samples 0 .. 2^k - 1 visit each of the first 2^k points once.
fn next4(rng: ptr<function, Rng>) -> vec4f {
  let draw_seed = pcg(hash_combine((*rng).seed, (*rng).draw));
  (*rng).draw += 1u;
  let index = nested_uniform_scramble((*rng).index, draw_seed) & cam.sample_mask;
  let p = sobol4(index);
  return vec4f(to_unit(nested_uniform_scramble(p.x, hash_combine(draw_seed, 0u))),
               to_unit(nested_uniform_scramble(p.y, hash_combine(draw_seed, 1u))),
               to_unit(nested_uniform_scramble(p.z, hash_combine(draw_seed, 2u))),
               to_unit(nested_uniform_scramble(p.w, hash_combine(draw_seed, 3u))));
}

// Seeds of pixel (x, y) at sample n. The scramble seed ignores n, so a pixel keeps one
// scrambling and its samples walk the points of one sequence; the hash stream is reseeded
// per sample.
fn pixel_rng(x: u32, y: u32, n: u32) -> Rng {
  return Rng(n, pcg(x ^ pcg(y + 0x632BE5ABu)), 0u);
}

fn pixel_hash_state(x: u32, y: u32, width: u32, n: u32) -> u32 {
  return pcg(x + y * width) ^ pcg(n * 9781u + 0x9E3779B9u);
}

// Frame with n as its third column, local to world (Duff et al.'s branchless basis); its
// transpose takes world to local.
fn orthonormal(n: vec3f) -> mat3x3f {
  let s = select(-1.0, 1.0, n.z >= 0.0);
  let a = -1.0 / (s + n.z);
  let b = n.x * n.y * a;
  let t = vec3f(1.0 + s * n.x * n.x * a, s * b, -s * n.x);
  let bitangent = vec3f(b, s + n.y * n.y * a, -n.y);
  return mat3x3f(t, bitangent, n);
}

// A point of the unit disc, uniform by area, from the unit square by Shirley and Chiu's
// concentric map (neighbouring points stay neighbours, so stratification carries over).
fn concentric_disc(u: vec2f) -> vec2f {
  let a = 2.0 * u - 1.0;
  if (a.x == 0.0 && a.y == 0.0) {
    return vec2f(0.0);
  }
  if (abs(a.x) > abs(a.y)) {
    let phi = (PI / 4.0) * (a.y / a.x);
    return a.x * vec2f(cos(phi), sin(phi));
  }
  let phi = PI / 2.0 - (PI / 4.0) * (a.x / a.y);
  return a.y * vec2f(cos(phi), sin(phi));
}

// Cosine-weighted direction about the unit normal n; pdf cos(theta) / PI.
fn cosine_hemisphere(n: vec3f, u: vec2f) -> vec3f {
  let r = sqrt(u.x);
  let phi = 2.0 * PI * u.y;
  let local = vec3f(r * cos(phi), r * sin(phi), sqrt(max(0.0, 1.0 - u.x)));
  return normalize(orthonormal(n) * local);
}
