// The tone map against the command line's PNG of the same recording, and the picture files
// written from Node read back.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import pngjs from 'pngjs';
import * as THREE from 'three';
import { EXRLoader } from 'three/examples/jsm/loaders/EXRLoader.js';

import { encodeExr, encodePng, toneMap } from '../src/index.js';
import { binary, diffuse, LIVE, start } from './helpers.js';

// A PFM (RGB floats, bottom row first) as RGBA floats from the top row.
function readPfm(path, width, height) {
  const bytes = readFileSync(path);
  const header = `PF\n${width} ${height}\n-1.0\n`;
  assert.equal(bytes.toString('latin1', 0, header.length), header);
  const rgb = new Float32Array(bytes.buffer.slice(bytes.byteOffset + header.length, bytes.byteOffset + bytes.length));
  const rgba = new Float32Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const from = 3 * ((height - 1 - y) * width + x);
      rgba.set([rgb[from], rgb[from + 1], rgb[from + 2], 1], 4 * (y * width + x));
    }
  }
  return rgba;
}

test('the tone map gives the bytes of --out picture.png, and PNG and EXR files read back', LIVE, async (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'quorrin-js-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const [width, height] = [40, 30];
  const renderer = start(t, { samples: 8, bounces: 3 });
  renderer.record(join(folder, 'scene.bin'));
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0.6, 0.8, 1.4);  // bright enough to reach the curve's top
  const checker = new THREE.DataTexture(new Uint8Array([255, 30, 30, 255, 30, 30, 255, 255, 30, 255, 30, 255, 250, 250, 250, 255]), 2, 2);
  checker.colorSpace = THREE.SRGBColorSpace;
  checker.needsUpdate = true;
  const ball = new THREE.Mesh(new THREE.SphereGeometry(0.8, 24, 12), new THREE.MeshStandardMaterial({ map: checker, roughness: 0.3 }));
  const floor = new THREE.Mesh(new THREE.PlaneGeometry(4, 4), diffuse(0.7));
  floor.rotation.x = -Math.PI / 2;
  floor.position.y = -0.8;
  const lamp = new THREE.PointLight(0xffeedd, 60);
  lamp.position.set(1, 2, 2);
  scene.add(ball, floor, lamp);
  const camera = new THREE.PerspectiveCamera(50, width / height, 0.1, 100);
  camera.position.set(0, 1, 4);
  camera.lookAt(0, 0, 0);
  renderer.setSize(width, height);
  renderer.setScene(scene, camera);
  const live = await renderer.frame();
  assert.equal(await renderer.close(), 0);

  for (const out of ['picture.png', 'picture.pfm']) {
    execFileSync(binary, ['--render', join(folder, 'scene.bin'), '--out', join(folder, out)], { stdio: 'ignore' });
  }
  const png = pngjs.PNG.sync.read(readFileSync(join(folder, 'picture.png')));
  const floats = readPfm(join(folder, 'picture.pfm'), width, height);
  const mine = toneMap({ pixels: floats, width, height });
  // On the same floats: every byte.
  assert.deepEqual(Buffer.from(mine.buffer), png.data);
  // The live frame carries halves: a channel may land one step away.
  const shown = toneMap(live);
  let differing = 0;
  for (let i = 0; i < shown.length; i++) {
    assert.ok(Math.abs(shown[i] - png.data[i]) <= 1, `byte ${i}: ${shown[i]} against ${png.data[i]}`);
    if (shown[i] !== png.data[i]) differing += 1;
  }
  t.diagnostic(`live frame against --out picture.png: ${differing} of ${shown.length} bytes one step apart`);
  const sorted = [...mine].filter((_, i) => i % 4 !== 3).sort((a, b) => a - b);
  assert.ok(sorted[0] < 40 && sorted.at(-1) > 200, 'the picture spans dark and bright');

  assert.deepEqual(pngjs.PNG.sync.read(encodePng(live)).data, Buffer.from(shown.buffer));
  const exr = new EXRLoader().setDataType(THREE.HalfFloatType).parse((await encodeExr(live)).buffer);
  assert.deepEqual([exr.width, exr.height], [width, height]);
  // EXRLoader gives the rows bottom first, as three.js keeps them.
  const rowLength = width * 4;
  for (let y = 0; y < height; y++) {
    const expected = live.pixels.subarray(y * rowLength, (y + 1) * rowLength);
    assert.deepEqual(exr.data.subarray((height - 1 - y) * rowLength, (height - y) * rowLength), expected, `row ${y}`);
  }
});
