// glTF files in Node: PNG and JPEG images decoded into textures quorrin takes, other formats
// left out with a warning. No quorrin needed.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import pngjs from 'pngjs';
import * as THREE from 'three';

import { loadGltf } from '../src/gltf-node.js';
import { convertTexture } from '../src/textures.js';

const example = new URL('../examples/textured.glb', import.meta.url).pathname;

test('a binary glTF with PNG and JPEG images loads in Node with its textures', async () => {
  const warnings = [];
  const { scene } = await loadGltf(example, { warn: (w) => warnings.push(w) });
  const materials = {};
  scene.traverse((o) => {
    if (o.isMesh) materials[o.material.name] = o.material;
  });
  assert.deepEqual(warnings, []);
  const { floor, box, ball } = materials;
  // The checker's first texel, as make-textured-gltf.js wrote it; glTF images are not flipped.
  const converted = convertTexture(floor.map);
  assert.equal(floor.map.colorSpace, THREE.SRGBColorSpace);
  assert.equal(floor.map.flipY, false);
  assert.deepEqual([converted.width, converted.height, converted.format], [64, 64, 0]);
  assert.deepEqual(Array.from(converted.texels.subarray(0, 4)), [40, 60, 90, 255]);
  assert.deepEqual(Array.from(converted.texels.subarray(4 * 8, 4 * 8 + 4)), [230, 225, 210, 255]);
  assert.equal(floor.map.repeat.x, 3);
  // The JPEG's stripes, within its compression's error.
  const stripe = convertTexture(box.map).texels;
  for (const [x, expected] of [[1, [240, 200, 60]], [5, [200, 60, 30]]]) {
    for (let c = 0; c < 3; c++) assert.ok(Math.abs(stripe[4 * (32 * 64 + x) + c] - expected[c]) < 12, `stripe texel ${x}`);
  }
  assert.equal(ball.metalnessMap, ball.roughnessMap);
  assert.equal(convertTexture(ball.metalnessMap).format, 1);  // data, linear
});

test('a .gltf with files beside it loads; WebP images are left out with a warning, KTX2 is warned about', async (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'quorrin-gltf-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  const positions = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]);
  const uvs = new Float32Array([0, 0, 1, 0, 0, 1]);
  writeFileSync(join(folder, 'tri.bin'), Buffer.concat([Buffer.from(positions.buffer), Buffer.from(uvs.buffer)]));
  writeFileSync(join(folder, 'red dot.png'), pngjs.PNG.sync.write({ width: 1, height: 1, data: Buffer.from([255, 0, 0, 255]) }));
  const webp = Buffer.concat([Buffer.from('RIFF\x10\x00\x00\x00WEBPVP8 ', 'latin1'), Buffer.alloc(8)]);
  const gltf = {
    asset: { version: '2.0' },
    extensionsUsed: ['KHR_texture_basisu'],
    scene: 0,
    scenes: [{ nodes: [0, 1] }],
    nodes: [{ mesh: 0 }, { mesh: 1 }],
    buffers: [{ uri: 'tri.bin', byteLength: 60 }],
    bufferViews: [{ buffer: 0, byteOffset: 0, byteLength: 36 }, { buffer: 0, byteOffset: 36, byteLength: 24 }],
    accessors: [
      { bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] },
      { bufferView: 1, componentType: 5126, count: 3, type: 'VEC2' },
    ],
    meshes: [0, 1].map((material) => ({ primitives: [{ attributes: { POSITION: 0, TEXCOORD_0: 1 }, material }] })),
    images: [{ uri: 'red%20dot.png' }, { uri: `data:image/webp;base64,${webp.toString('base64')}`, name: 'leaves' }],
    textures: [{ source: 0 }, { source: 1 }],
    materials: [{ name: 'red', pbrMetallicRoughness: { baseColorTexture: { index: 0 } } },
                { name: 'leaf', pbrMetallicRoughness: { baseColorTexture: { index: 1 } } }],
  };
  writeFileSync(join(folder, 'scene.gltf'), JSON.stringify(gltf));
  const warnings = [];
  const { scene } = await loadGltf(join(folder, 'scene.gltf'), { warn: (w) => warnings.push(w) });
  const maps = [];
  scene.traverse((o) => {
    if (o.isMesh) maps.push(o.material.map);
  });
  assert.deepEqual(Array.from(convertTexture(maps[0]).texels), [255, 0, 0, 255]);
  assert.equal(maps[1], null);
  assert.deepEqual(warnings, [
    'KTX2/Basis textures are not decoded in Node: their fallback images are used where the file has them',
    'glTF image leaves is left out: image/webp images are not decoded in Node (PNG and JPEG are)',
  ]);
});
