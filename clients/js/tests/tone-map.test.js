// The tone map finds each sRGB byte by comparisons against the steps of the encoding and reads
// halves from a table; here it is held against the command line's formula written out with a
// power per channel, for every half as a grey, for random colours across the whole range, and
// for the values a picture should not have but may: infinities, NaN, negatives, alpha outside
// [0, 1]. (Byte equality with `--out x.png` itself is in pictures.test.js.)
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { halvesToFloats, toneMap } from '../src/index.js';

const f = Math.fround;

function formulaByte(c) {
  c = Number.isNaN(c) ? 0 : Math.min(Math.max(c, 0), 1);
  const encoded = c <= f(0.0031308) ? f(f(12.92) * c) : f(f(f(1.055) * f(c ** f(1 / f(2.4)))) - f(0.055));
  return Math.round(f(encoded * 255));
}

function formulaToneMap(floats, exposure) {
  const input = [[0.59719, 0.35458, 0.04823], [0.07600, 0.90834, 0.01566], [0.02840, 0.13383, 0.83777]];
  const output = [[1.60475, -0.53108, -0.07367], [-0.10208, 1.10813, -0.00605], [-0.00327, -0.07276, 1.07602]];
  const [A, B, C, D, E] = [0.0245786, 0.000090537, 0.983729, 0.4329510, 0.238081].map(f);
  const row = (m, v) => f(f(f(f(m[0]) * v[0]) + f(f(m[1]) * v[1])) + f(f(m[2]) * v[2]));
  const curve = (v) => f(f(f(v * f(v + A)) - B) / f(f(v * f(f(C * v) + D)) + E));
  const out = new Uint8ClampedArray(floats.length);
  for (let i = 0; i < floats.length; i += 4) {
    const linear = [0, 1, 2].map((c) => f(f(floats[i + c] * f(exposure)) / f(0.6)));
    const fitted = input.map((m) => curve(row(m, linear)));
    for (let c = 0; c < 3; c++) out[i + c] = formulaByte(row(output[c], fitted));
    const a = floats[i + 3];
    out[i + 3] = Math.round((Number.isNaN(a) ? 0 : Math.min(Math.max(a, 0), 1)) * 255);
  }
  return out;
}

test('the tone map equals the formula for every half and random colours', () => {
  const greys = 65536;
  const colours = 20000;
  const pixels = new Uint16Array(4 * (greys + colours));
  for (let h = 0; h < greys; h++) pixels.set([h, h, h, h], 4 * h);
  let seed = 1;
  const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 16;
  for (let i = 4 * greys; i < pixels.length; i++) pixels[i] = random();
  const floats = halvesToFloats(pixels);
  for (const exposure of [1, 2.5]) {
    const expected = formulaToneMap(floats, exposure);
    for (const frame of [{ pixels }, { pixels: floats }]) {
      const actual = toneMap({ ...frame, width: pixels.length / 4, height: 1 }, { exposure });
      const differing = expected.findIndex((byte, i) => byte !== actual[i]);
      assert.equal(differing, -1, `exposure ${exposure}, pixel ${differing >> 2}: halves ${pixels.subarray(differing & ~3, (differing & ~3) + 4)}`);
    }
  }
});

test('the tone map writes into a given buffer', () => {
  const pixels = new Float32Array([0.5, 0.25, 0.125, 1, 0.5, 0.25, 0.125, 1]);
  const out = new Uint8ClampedArray(12).fill(7);
  const written = toneMap({ pixels, width: 2, height: 1 }, { out: out.subarray(4) });
  assert.deepEqual([...out.subarray(0, 4)], [7, 7, 7, 7]);
  assert.deepEqual([...written], [...toneMap({ pixels, width: 2, height: 1 })]);
});
