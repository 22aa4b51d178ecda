// A frame as a picture file in Node: PNG (tone-mapped as the command line does, through pngjs)
// or OpenEXR (linear half floats, premultiplied, through three.js's EXRExporter).
import { writeFile } from 'node:fs/promises';

import pngjs from 'pngjs';
import * as THREE from 'three';
import { EXRExporter } from 'three/examples/jsm/exporters/EXRExporter.js';

import { halvesToFloats } from './half.js';
import { toneMap } from './tone-map.js';

// 8-bit sRGB; RGB when every pixel is covered, RGBA otherwise, as `--out picture.png` writes.
export function encodePng(frame, { exposure = 1 } = {}) {
  const data = toneMap(frame, { exposure });
  let opaque = true;
  for (let i = 3; i < data.length && opaque; i += 4) opaque = data[i] === 255;
  const png = { width: frame.width, height: frame.height, data: Buffer.from(data.buffer, data.byteOffset, data.length) };
  return pngjs.PNG.sync.write(png, { colorType: opaque ? 2 : 6, inputHasAlpha: true });
}

// Linear half-float RGBA, colour premultiplied by alpha as EXR readers expect.
export async function encodeExr(frame) {
  const { width, height } = frame;
  const floats = frame.pixels instanceof Uint16Array ? halvesToFloats(frame.pixels) : Float32Array.from(frame.pixels);
  // three.js textures keep the bottom row first.
  const data = new Float32Array(floats.length);
  const row = width * 4;
  for (let y = 0; y < height; y++) {
    const from = y * row;
    const to = (height - 1 - y) * row;
    for (let i = 0; i < row; i += 4) {
      const a = floats[from + i + 3];
      for (let c = 0; c < 3; c++) data[to + i + c] = floats[from + i + c] * a;
      data[to + i + 3] = a;
    }
  }
  const texture = new THREE.DataTexture(data, width, height, THREE.RGBAFormat, THREE.FloatType);
  const bytes = await new EXRExporter().parse(texture, { type: THREE.HalfFloatType });
  return Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length);
}

// Writes the frame by the path's extension: .png or .exr.
export async function writePicture(path, frame, options = {}) {
  const lower = path.toLowerCase();
  if (lower.endsWith('.png')) return writeFile(path, encodePng(frame, options));
  if (lower.endsWith('.exr')) return writeFile(path, await encodeExr(frame));
  throw new Error(`${path}: pictures are written as .png or .exr`);
}
