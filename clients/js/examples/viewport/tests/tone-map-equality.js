// The viewport's fast tone map gives the library's bytes (those of `quorrin --render ... --out
// x.png`) for every half as a grey, for random colours across the whole range, and for the
// values a picture should not have but may: infinities, NaN, negatives, alpha outside [0, 1].
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { toneMap as libraryToneMap } from '../../../src/index.js';
import { toneMap } from '../tone-map.js';

test('the viewport tone map equals the library one byte for byte', () => {
  const greys = 65536;
  const colours = 20000;
  const pixels = new Uint16Array(4 * (greys + colours));
  for (let h = 0; h < greys; h++) pixels.set([h, h, h, h], 4 * h);
  let seed = 1;
  const random = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 16;
  for (let i = 4 * greys; i < pixels.length; i++) pixels[i] = random();
  const expected = libraryToneMap({ pixels, width: pixels.length / 4, height: 1 });
  const actual = toneMap(pixels);
  const differing = expected.findIndex((byte, i) => byte !== actual[i]);
  assert.equal(differing, -1, `pixel ${differing >> 2}: halves ${pixels.subarray(differing & ~3, (differing & ~3) + 4)}`);
});
