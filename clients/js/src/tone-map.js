// The command line's look: linear colour through the fitted ACES filmic curve after an exposure,
// then 8-bit sRGB. Every step is rounded to 32-bit floats as quorrin rounds it, so the bytes
// equal those of `quorrin --render … --out picture.png` for the same pixels. three.js's own
// ACESFilmicToneMapping is the same curve: `threeToneMapping` gives a WebGLRenderer that look.
import * as THREE from 'three';

import { halvesToFloats } from './half.js';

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

function srgbByte(c) {
  c = Number.isNaN(c) ? 0 : Math.min(Math.max(c, 0), 1);  // a NaN pixel shows black
  const encoded = c <= LINEAR_END ? f(SLOPE * c) : f(f(SCALE * f(c ** POWER)) - OFFSET);
  return Math.min(Math.max(Math.round(f(encoded * 255)), 0), 255);
}

// Frame pixels (a frame, or { pixels, width, height } with halves or floats, straight RGBA,
// rows from the top) as 8-bit sRGB RGBA, rows from the top: what an ImageData or a PNG takes.
// `exposure` is three.js's toneMappingExposure.
export function toneMap(frame, { exposure = 1 } = {}) {
  const values = frame.pixels instanceof Uint16Array ? halvesToFloats(frame.pixels) : frame.pixels;
  const out = new Uint8ClampedArray(values.length);
  const scale = f(exposure);
  for (let i = 0; i < values.length; i += 4) {
    const r = f(f(values[i] * scale) / EXPOSURE);
    const g = f(f(values[i + 1] * scale) / EXPOSURE);
    const b = f(f(values[i + 2] * scale) / EXPOSURE);
    const x = curve(row(ACES_INPUT[0], r, g, b));
    const y = curve(row(ACES_INPUT[1], r, g, b));
    const z = curve(row(ACES_INPUT[2], r, g, b));
    out[i] = srgbByte(row(ACES_OUTPUT[0], x, y, z));
    out[i + 1] = srgbByte(row(ACES_OUTPUT[1], x, y, z));
    out[i + 2] = srgbByte(row(ACES_OUTPUT[2], x, y, z));
    const a = values[i + 3];
    out[i + 3] = Math.round((Number.isNaN(a) ? 0 : Math.min(Math.max(a, 0), 1)) * 255);
  }
  return out;
}
