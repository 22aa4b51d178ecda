// The command line's look: linear colour through the fitted ACES filmic curve after an exposure,
// then 8-bit sRGB. Every step is rounded to 32-bit floats as quorrin rounds it, so the bytes
// equal those of `quorrin --render … --out picture.png` for the same pixels. three.js's own
// ACESFilmicToneMapping is the same curve: `threeToneMapping` gives a WebGLRenderer that look.
import * as THREE from 'three';

import { halfValues } from './half.js';

const f = Math.fround;
const EXPOSURE = f(0.6);
const ACES_INPUT = [[0.59719, 0.35458, 0.04823], [0.07600, 0.90834, 0.01566], [0.02840, 0.13383, 0.83777]].map((r) => r.map(f));
const ACES_OUTPUT = [[1.60475, -0.53108, -0.07367], [-0.10208, 1.10813, -0.00605], [-0.00327, -0.07276, 1.07602]].map((r) => r.map(f));
const [A, B, C, D, E] = [0.0245786, 0.000090537, 0.983729, 0.4329510, 0.238081].map(f);
const LINEAR_END = f(0.0031308);
const SLOPE = f(12.92);
const SCALE = f(1.055);
const OFFSET = f(0.055);
const POWER = f(1 / f(2.4));

// Set on a three.js WebGLRenderer (Object.assign) to show `renderer.texture` with this look.
export const threeToneMapping = Object.freeze({
  toneMapping: THREE.ACESFilmicToneMapping,
  toneMappingExposure: 1,
  outputColorSpace: THREE.SRGBColorSpace,
});

function row(m, x, y, z) {
  return f(f(f(m[0] * x) + f(m[1] * y)) + f(m[2] * z));
}

function curve(v) {
  return f(f(f(v * f(v + A)) - B) / f(f(v * f(f(C * v) + D)) + E));
}

// The sRGB byte of a linear value in [0, 1], in quorrin's 32-bit steps.
function encodedByte(c) {
  const encoded = c <= LINEAR_END ? f(SLOPE * c) : f(f(SCALE * f(c ** POWER)) - OFFSET);
  return Math.round(f(encoded * 255));
}

// byteSteps[k]: the least 32-bit float whose byte is k or more. The encoding rises with its
// input, so a channel's byte is found by eight comparisons instead of a power; the steps are
// found by halving the range of float bit patterns, which run in the order of their values.
let byteSteps = null;

function stepsOfBytes() {
  if (byteSteps !== null) return byteSteps;
  const bits = new Uint32Array(1);
  const value = new Float32Array(bits.buffer);
  const floatOf = (pattern) => {
    bits[0] = pattern;
    return value[0];
  };
  byteSteps = new Float64Array(256);
  byteSteps[0] = -Infinity;
  for (let k = 1; k < 256; k++) {
    let low = 0;             // 0.0, whose byte is 0
    let high = 0x3f800000;   // 1.0, whose byte is 255
    while (high - low > 1) {
      const middle = (low + high) >>> 1;
      if (encodedByte(floatOf(middle)) >= k) high = middle;
      else low = middle;
    }
    byteSteps[k] = floatOf(high);
  }
  return byteSteps;
}

function srgbByte(c, steps) {
  if (!(c > 0)) return 0;  // a NaN pixel shows black
  let low = 0;
  let high = 256;
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    if (steps[middle] <= c) low = middle;
    else high = middle;
  }
  return low;
}

// Frame pixels (a frame, or { pixels, width, height } with halves or floats, straight RGBA,
// rows from the top) as 8-bit sRGB RGBA, rows from the top: what an ImageData or a PNG takes.
// `exposure` is three.js's toneMappingExposure; `out`, when given, receives the bytes.
export function toneMap(frame, { exposure = 1, out = new Uint8ClampedArray(frame.pixels.length) } = {}) {
  const { pixels } = frame;
  const values = pixels instanceof Uint16Array ? halfValues() : null;
  const at = values ? (i) => values[pixels[i]] : (i) => pixels[i];
  const steps = stepsOfBytes();
  const scale = f(exposure);
  for (let i = 0; i < pixels.length; i += 4) {
    const a = at(i + 3);
    out[i + 3] = Math.round((Number.isNaN(a) ? 0 : Math.min(Math.max(a, 0), 1)) * 255);
    // Runs of one colour, as open sky has, take the bytes of the pixel before.
    if (i > 0 && pixels[i] === pixels[i - 4] && pixels[i + 1] === pixels[i - 3] && pixels[i + 2] === pixels[i - 2]) {
      out[i] = out[i - 4];
      out[i + 1] = out[i - 3];
      out[i + 2] = out[i - 2];
      continue;
    }
    const r = f(f(at(i) * scale) / EXPOSURE);
    const g = f(f(at(i + 1) * scale) / EXPOSURE);
    const b = f(f(at(i + 2) * scale) / EXPOSURE);
    const x = curve(row(ACES_INPUT[0], r, g, b));
    const y = curve(row(ACES_INPUT[1], r, g, b));
    const z = curve(row(ACES_INPUT[2], r, g, b));
    out[i] = srgbByte(row(ACES_OUTPUT[0], x, y, z), steps);
    out[i + 1] = srgbByte(row(ACES_OUTPUT[1], x, y, z), steps);
    out[i + 2] = srgbByte(row(ACES_OUTPUT[2], x, y, z), steps);
  }
  return out;
}
