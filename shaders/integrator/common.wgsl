// ==== Common helpers ==========================================================
// Small functions that several sections use.

fn luminance(c: vec3f) -> f32 {
  return dot(c, vec3f(0.2126, 0.7152, 0.0722));
}

// Multiple importance sampling weight (power 2) of a sample with pdf a against a rival b.
fn power_heuristic(a: f32, b: f32) -> f32 {
  return a * a / max(a * a + b * b, 1e-20);
}

// The mean of `kept` samples with one more folded in.
fn running_mean(mean: vec4f, kept: u32, sample: vec4f) -> vec4f {
  return (mean * f32(kept) + sample) / f32(kept + 1u);
}

fn has_nan(v: vec3f) -> bool {
  // By the bits, so that no float optimisation can fold the test away.
  return any((bitcast<vec3u>(v) & vec3u(0x7fffffffu)) > vec3u(0x7f800000u));
}

