// Writes scene.glb, the small scene that render-gltf.js loads: a floor, a box and a ball with
// three materials and a sun, the geometry taken from three.js and the binary glTF written by
// hand.
import { writeFileSync } from 'node:fs';

import * as THREE from 'three';

const FLOAT = 5126;
const UNSIGNED_INT = 5125;

const chunks = [];
const bufferViews = [];
const accessors = [];
let byteLength = 0;

// One accessor over its own buffer view; positions carry the bounds glTF asks for.
function accessor(array, type, withBounds = false) {
  const bytes = Buffer.from(array.buffer, array.byteOffset, array.byteLength);
  chunks.push(bytes);
  bufferViews.push({ buffer: 0, byteOffset: byteLength, byteLength: bytes.length });
  byteLength += bytes.length;
  const size = { SCALAR: 1, VEC2: 2, VEC3: 3 }[type];
  const entry = {
    bufferView: bufferViews.length - 1,
    componentType: array instanceof Float32Array ? FLOAT : UNSIGNED_INT,
    count: array.length / size,
    type,
  };
  if (withBounds) {
    entry.min = [0, 1, 2].map((c) => Math.min(...array.filter((_, i) => i % 3 === c)));
    entry.max = [0, 1, 2].map((c) => Math.max(...array.filter((_, i) => i % 3 === c)));
  }
  accessors.push(entry);
  return accessors.length - 1;
}

function mesh(geometry, material) {
  const { position, normal, uv } = geometry.attributes;
  return {
    primitives: [{
      attributes: {
        POSITION: accessor(position.array, 'VEC3', true),
        NORMAL: accessor(normal.array, 'VEC3'),
        TEXCOORD_0: accessor(uv.array, 'VEC2'),
      },
      indices: accessor(Uint32Array.from(geometry.index.array), 'SCALAR'),
      material,
    }],
  };
}

const meshes = [
  mesh(new THREE.PlaneGeometry(6, 6).rotateX(-Math.PI / 2), 0),
  mesh(new THREE.BoxGeometry(1, 1, 1), 1),
  mesh(new THREE.SphereGeometry(0.6, 32, 16), 2),
];
const sun = new THREE.Quaternion().setFromEuler(new THREE.Euler(-0.9, 0.5, 0, 'YXZ'));

const gltf = {
  asset: { version: '2.0', generator: 'quorrin-three examples/make-gltf.js' },
  extensionsUsed: ['KHR_lights_punctual'],
  extensions: { KHR_lights_punctual: { lights: [{ type: 'directional', color: [1, 0.95, 0.85], intensity: 3 }] } },
  scene: 0,
  scenes: [{ nodes: [0, 1, 2, 3] }],
  nodes: [
    { mesh: 0 },
    { mesh: 1, translation: [-0.9, 0.5, 0], rotation: new THREE.Quaternion().setFromEuler(new THREE.Euler(0, 0.6, 0)).toArray() },
    { mesh: 2, translation: [0.8, 0.6, 0.3] },
    { rotation: sun.toArray(), extensions: { KHR_lights_punctual: { light: 0 } } },
  ],
  meshes,
  materials: [
    { name: 'floor', pbrMetallicRoughness: { baseColorFactor: [0.6, 0.6, 0.6, 1], metallicFactor: 0, roughnessFactor: 0.9 } },
    { name: 'box', pbrMetallicRoughness: { baseColorFactor: [0.8, 0.15, 0.1, 1], metallicFactor: 0, roughnessFactor: 0.5 } },
    { name: 'ball', pbrMetallicRoughness: { baseColorFactor: [0.95, 0.8, 0.5, 1], metallicFactor: 1, roughnessFactor: 0.25 } },
  ],
  accessors,
  bufferViews,
  buffers: [{ byteLength }],
};

// A binary glTF: the 12-byte header, then the JSON and the buffer as chunks padded to 4 bytes.
function glbChunk(type, bytes, pad) {
  const padded = Buffer.alloc(Math.ceil(bytes.length / 4) * 4, pad);
  bytes.copy(padded);
  const head = Buffer.alloc(8);
  head.writeUInt32LE(padded.length, 0);
  head.writeUInt32LE(type, 4);
  return Buffer.concat([head, padded]);
}
const json = glbChunk(0x4e4f534a, Buffer.from(JSON.stringify(gltf)), 0x20);
const bin = glbChunk(0x004e4942, Buffer.concat(chunks), 0);
const header = Buffer.alloc(12);
header.writeUInt32LE(0x46546c67, 0);  // glTF
header.writeUInt32LE(2, 4);
header.writeUInt32LE(12 + json.length + bin.length, 8);
writeFileSync(new URL('./scene.glb', import.meta.url), Buffer.concat([header, json, bin]));
