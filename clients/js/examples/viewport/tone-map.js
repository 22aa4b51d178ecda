// quorrin's frame as `quorrin --render ... --out x.png` tone-maps it, byte for byte (the
// library's toneMap gives the same bytes), three times faster: halves are looked up instead
// of converted, and the sRGB encode, the one power in each channel, becomes eight comparisons
// against the linear values at which its byte steps up. Everything else is rounded to 32-bit
// floats step by step, as quorrin computes it.
import { halvesToFloats } from '../../src/index.js';

const f = Math.fround;
const EXPOSURE = f(0.6);
const [a00, a01, a02, a10, a11, a12, a20, a21, a22] =
  [0.59719, 0.35458, 0.04823, 0.07600, 0.90834, 0.01566, 0.02840, 0.13383, 0.83777].map(f);
const [b00, b01, b02, b10, b11, b12, b20, b21, b22] =
  [1.60475, -0.53108, -0.07367, -0.10208, 1.10813, -0.00605, -0.00327, -0.07276, 1.07602].map(f);
const [A, B, C, D, E] = [0.0245786, 0.000090537, 0.983729, 0.4329510, 0.238081].map(f);

const curve = (v) => f(f(f(v * f(v + A)) - B) / f(f(v * f(f(C * v) + D)) + E));

// Every half as a float.
const HALF = halvesToFloats(Uint16Array.from({ length: 65536 }, (_, i) => i));

// The command line's sRGB byte of a linear value in [0, 1], in 32-bit steps.
function encodedByte(c) {
  const encoded = c <= f(0.0031308) ? f(f(12.92) * c) : f(f(f(1.055) * f(c ** f(1 / f(2.4)))) - f(0.055));
  return Math.round(f(encoded * 255));
}

// STEPS[k]: the least 32-bit float in [0, 1] whose byte is k or more (found by halving the
// range of float bit patterns, which run in the order of the values).
const bits = new Uint32Array(1);
const asFloat = new Float32Array(bits.buffer);
const floatOf = (pattern) => {
  bits[0] = pattern;
  return asFloat[0];
};
const STEPS = Float64Array.from({ length: 256 }, (_, k) => {
  let low = 0;                 // byte(0) = 0 < k
  let high = 0x3f800000;       // 1.0, whose byte is 255
  if (k === 0) return -Infinity;
  while (high - low > 1) {
    const middle = (low + high) >>> 1;
    if (encodedByte(floatOf(middle)) >= k) high = middle;
    else low = middle;
  }
  return floatOf(high);
});

function srgbByte(c) {
  if (!(c > 0)) return 0;  // a NaN pixel shows black
  let low = 0;
  let high = 256;
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    if (STEPS[middle] <= c) low = middle;
    else high = middle;
  }
  return low;
}

// Halves RGBA (straight colour, as quorrin sends them) to 8-bit sRGB RGBA, alpha linear;
// `out` may be given to write into an existing buffer. A pixel with the colour of the one
// before it, as runs of open sky have, takes its bytes.
export function toneMap(halves, out = new Uint8ClampedArray(halves.length)) {
  for (let i = 0; i < halves.length; i += 4) {
    out[i + 3] = Math.round(Math.min(Math.max(HALF[halves[i + 3]], 0), 1) * 255) || 0;
    if (i > 0 && halves[i] === halves[i - 4] && halves[i + 1] === halves[i - 3] && halves[i + 2] === halves[i - 2]) {
      out[i] = out[i - 4];
      out[i + 1] = out[i - 3];
      out[i + 2] = out[i - 2];
      continue;
    }
    const r = f(HALF[halves[i]] / EXPOSURE);
    const g = f(HALF[halves[i + 1]] / EXPOSURE);
    const b = f(HALF[halves[i + 2]] / EXPOSURE);
    const x = curve(f(f(f(a00 * r) + f(a01 * g)) + f(a02 * b)));
    const y = curve(f(f(f(a10 * r) + f(a11 * g)) + f(a12 * b)));
    const z = curve(f(f(f(a20 * r) + f(a21 * g)) + f(a22 * b)));
    out[i] = srgbByte(f(f(f(b00 * x) + f(b01 * y)) + f(b02 * z)));
    out[i + 1] = srgbByte(f(f(f(b10 * x) + f(b11 * y)) + f(b12 * z)));
    out[i + 2] = srgbByte(f(f(f(b20 * x) + f(b21 * y)) + f(b22 * z)));
  }
  return out;
}
