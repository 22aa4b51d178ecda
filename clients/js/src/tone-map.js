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

function curve(v) {
  return f(f(f(v * f(v + A)) - B) / f(f(v * f(f(C * v) + D)) + E));
}

// The sRGB byte of a linear value in [0, 1], in quorrin's 32-bit steps.
function encodedByte(c) {
  const encoded = c <= LINEAR_END ? f(SLOPE * c) : f(f(SCALE * f(c ** POWER)) - OFFSET);
  return Math.round(f(encoded * 255));
}

// byteSteps[k]: the least 32-bit float whose byte is k or more (byteSteps[256] is infinite).
// The encoding rises with its input, and so do the bit patterns of positive floats; the steps
// are found by halving the range of patterns.
let byteSteps = null;
// bytesBelow[p >>> BUCKET_SHIFT]: the byte of the least float in the bucket of patterns p. A
// bucket spans 16,384 patterns, fewer than two steps ever lie apart (100,925 at the least),
// so a byte is the bucket's or the next, one comparison instead of a search or a power.
let bytesBelow = null;
const BUCKET_SHIFT = 14;
const ONE_BITS = 0x3f800000;
const bitsWord = new Float32Array(1);
const bitsOf = new Uint32Array(bitsWord.buffer);

function tables() {
  if (byteSteps !== null) return;
  const floatOf = (pattern) => {
    bitsOf[0] = pattern;
    return bitsWord[0];
  };
  byteSteps = new Float64Array(257);
  byteSteps[0] = -Infinity;
  byteSteps[256] = Infinity;
  for (let k = 1; k < 256; k++) {
    let low = 0;             // 0.0, whose byte is 0
    let high = ONE_BITS;     // 1.0, whose byte is 255
    while (high - low > 1) {
      const middle = (low + high) >>> 1;
      if (encodedByte(floatOf(middle)) >= k) high = middle;
      else low = middle;
    }
    byteSteps[k] = floatOf(high);
  }
  bytesBelow = new Uint8Array((ONE_BITS >>> BUCKET_SHIFT) + 1);
  for (let bucket = 0, k = 0; bucket < bytesBelow.length; bucket++) {
    const least = floatOf(bucket << BUCKET_SHIFT);
    while (byteSteps[k + 1] <= least) k++;
    bytesBelow[bucket] = k;
  }
}

// The sRGB byte of a linear value, clamped to [0, 1]; a NaN shows black.
function srgbByte(c) {
  if (!(c > 0)) return 0;
  bitsWord[0] = c;
  const bucket = bitsOf[0] >>> BUCKET_SHIFT;
  if (bucket >= bytesBelow.length) return 255;
  const k = bytesBelow[bucket];
  return c >= byteSteps[k + 1] ? k + 1 : k;
}

// The exposed linear value of every half, for the last exposure asked for, and every half's
// byte as alpha.
let exposedHalves = { scale: NaN, values: null };
let alphaBytes = null;

function halvesExposed(scale) {
  if (exposedHalves.scale !== scale) {
    const values = new Float32Array(halfValues());
    for (let h = 0; h < values.length; h++) values[h] = f(f(values[h] * scale) / EXPOSURE);
    exposedHalves = { scale, values };
  }
  return exposedHalves.values;
}

const [I00, I01, I02, I10, I11, I12, I20, I21, I22] = ACES_INPUT.flat();
const [O00, O01, O02, O10, O11, O12, O20, O21, O22] = ACES_OUTPUT.flat();

// The three bytes of an exposed linear colour, at out[i] to out[i + 2].
function mapColour(r, g, b, out, i) {
  const x = curve(f(f(f(I00 * r) + f(I01 * g)) + f(I02 * b)));
  const y = curve(f(f(f(I10 * r) + f(I11 * g)) + f(I12 * b)));
  const z = curve(f(f(f(I20 * r) + f(I21 * g)) + f(I22 * b)));
  out[i] = srgbByte(f(f(f(O00 * x) + f(O01 * y)) + f(O02 * z)));
  out[i + 1] = srgbByte(f(f(f(O10 * x) + f(O11 * y)) + f(O12 * z)));
  out[i + 2] = srgbByte(f(f(f(O20 * x) + f(O21 * y)) + f(O22 * z)));
}

function alphaByte(a) {
  return Math.round((Number.isNaN(a) ? 0 : Math.min(Math.max(a, 0), 1)) * 255);
}

// Runs of one colour, as open sky has, take the bytes of the pixel before.
function sameAsBefore(pixels, i) {
  return i > 0 && pixels[i] === pixels[i - 4] && pixels[i + 1] === pixels[i - 3] && pixels[i + 2] === pixels[i - 2];
}

function copyBefore(out, i) {
  out[i] = out[i - 4];
  out[i + 1] = out[i - 3];
  out[i + 2] = out[i - 2];
}

// One loop for halves and one for floats, so that each reads its pixels one way only.
function mapHalves(pixels, out, scale) {
  const values = halvesExposed(scale);
  if (alphaBytes === null) alphaBytes = Uint8Array.from(halfValues(), alphaByte);
  for (let i = 0; i < pixels.length; i += 4) {
    out[i + 3] = alphaBytes[pixels[i + 3]];
    if (sameAsBefore(pixels, i)) copyBefore(out, i);
    else mapColour(values[pixels[i]], values[pixels[i + 1]], values[pixels[i + 2]], out, i);
  }
}

function mapFloats(pixels, out, scale) {
  for (let i = 0; i < pixels.length; i += 4) {
    out[i + 3] = alphaByte(pixels[i + 3]);
    if (sameAsBefore(pixels, i)) {
      copyBefore(out, i);
    } else {
      mapColour(f(f(pixels[i] * scale) / EXPOSURE), f(f(pixels[i + 1] * scale) / EXPOSURE),
                f(f(pixels[i + 2] * scale) / EXPOSURE), out, i);
    }
  }
}

// Frame pixels (a frame, or { pixels, width, height } with halves or floats, straight RGBA,
// rows from the top) as 8-bit sRGB RGBA, rows from the top: what an ImageData or a PNG takes.
// `exposure` is three.js's toneMappingExposure; `out`, when given, receives the bytes.
export function toneMap(frame, { exposure = 1, out = new Uint8ClampedArray(frame.pixels.length) } = {}) {
  const { pixels } = frame;
  tables();
  if (pixels instanceof Uint16Array) mapHalves(pixels, out, f(exposure));
  else mapFloats(pixels, out, f(exposure));
  return out;
}
