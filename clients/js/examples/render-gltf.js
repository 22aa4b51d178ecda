// Loads a binary glTF file with three.js's GLTFLoader and renders it through quorrin to a PNG.
// (Binary, because Node lacks the browser's ProgressEvent that GLTFLoader's file fetches use.)
//
//   node examples/render-gltf.js [scene.glb] [out.png]
//
// The quorrin executable is QUORRIN_BINARY, or `quorrin` on the PATH.
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

import { QuorrinRenderer } from '../src/index.js';
import { encodePng } from './png.js';

const input = process.argv[2] ?? fileURLToPath(new URL('./scene.glb', import.meta.url));
const output = process.argv[3] ?? 'scene.png';
const WIDTH = 320;
const HEIGHT = 200;

function load(path) {
  return new Promise((resolve, reject) => {
    const bytes = readFileSync(path);
    new GLTFLoader().parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length), '', resolve, reject);
  });
}

// Linear radiance to 8-bit sRGB, clipped.
function toSrgb(value) {
  const v = Math.min(Math.max(value, 0), 1);
  const encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055;
  return Math.round(encoded * 255);
}

const gltf = await load(input);
const scene = gltf.scene;
scene.background = new THREE.Color(0.35, 0.45, 0.6);  // a sky that lights the scene too

const camera = new THREE.PerspectiveCamera(40, WIDTH / HEIGHT, 0.1, 100);
camera.position.set(0.5, 2.2, 5.5);
camera.lookAt(0, 0.4, 0);

const renderer = new QuorrinRenderer({ settings: { samples: 256, bounces: 4 } });
renderer.on('warning', (text) => console.warn(`warning: ${text}`));
console.log(`quorrin on ${await renderer.ready}`);
renderer.setSize(WIDTH, HEIGHT);
renderer.setScene(scene, camera);
renderer.on('frame', (frame) => console.log(`frame ${frame.sequence}: ${frame.samples} samples`));
const frame = await renderer.frame();
await renderer.close();

const floats = frame.toFloat32();
const rgb = Buffer.alloc(WIDTH * HEIGHT * 3);
for (let i = 0; i < WIDTH * HEIGHT; i++) {
  for (let c = 0; c < 3; c++) rgb[3 * i + c] = toSrgb(floats[4 * i + c]);
}
writeFileSync(output, encodePng(WIDTH, HEIGHT, rgb));
console.log(`wrote ${output} (${frame.samples} samples, ${frame.msPerSample.toFixed(1)} ms a sample)`);
