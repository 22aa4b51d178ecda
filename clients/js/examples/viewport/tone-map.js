// quorrin's picture tone-mapped as `quorrin --render ... --out x.png` writes it: exposure 0.6,
// the fitted ACES curve between its input and output matrices, sRGB-encoded to bytes; alpha
// stays linear. The same curve as three.js's ACESFilmicToneMapping at exposure 1, so the
// rasterised view beside it looks alike.
import { halvesToFloats } from '../../src/index.js';

const EXPOSURE = 0.6;
const [a00, a01, a02, a10, a11, a12, a20, a21, a22] =
  [0.59719, 0.35458, 0.04823, 0.07600, 0.90834, 0.01566, 0.02840, 0.13383, 0.83777].map((v) => v / EXPOSURE);
const [b00, b01, b02, b10, b11, b12, b20, b21, b22] =
  [1.60475, -0.53108, -0.07367, -0.10208, 1.10813, -0.00605, -0.00327, -0.07276, 1.07602];

const curve = (v) => (v * (v + 0.0245786) - 0.000090537) / (v * (0.983729 * v + 0.4329510) + 0.238081);

// Every half as a float, so a pixel costs three look-ups instead of three decodes.
const HALF = halvesToFloats(Uint16Array.from({ length: 65536 }, (_, i) => i));

// The linear value at which the sRGB byte steps from k - 1 to k, for k = 1 ... 255: a byte is
// then the number of steps at or below the value (eight comparisons instead of a power).
const STEPS = Float64Array.from({ length: 256 }, (_, k) => {
  const encoded = (k - 0.5) / 255;
  return k === 0 ? -Infinity : encoded <= 0.04045 ? encoded / 12.92 : ((encoded + 0.055) / 1.055) ** 2.4;
});

function srgbByte(c) {
  if (!(c > 0)) return 0;  // NaN too
  let low = 0;
  let high = 256;
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    if (STEPS[middle] <= c) low = middle;
    else high = middle;
  }
  return low;
}

// Halves RGBA (straight colour) to bytes RGBA; `out` may be given to reuse a buffer.
export function toneMap(halves, out = new Uint8ClampedArray(halves.length)) {
  for (let i = 0; i < halves.length; i += 4) {
    const r = HALF[halves[i]];
    const g = HALF[halves[i + 1]];
    const b = HALF[halves[i + 2]];
    const x = curve(a00 * r + a01 * g + a02 * b);
    const y = curve(a10 * r + a11 * g + a12 * b);
    const z = curve(a20 * r + a21 * g + a22 * b);
    out[i] = srgbByte(b00 * x + b01 * y + b02 * z);
    out[i + 1] = srgbByte(b10 * x + b11 * y + b12 * z);
    out[i + 2] = srgbByte(b20 * x + b21 * y + b22 * z);
    out[i + 3] = Math.round(Math.min(Math.max(HALF[halves[i + 3]], 0), 1) * 255) || 0;
  }
  return out;
}
