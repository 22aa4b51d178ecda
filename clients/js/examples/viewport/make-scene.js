// Writes scene.glb, the textured scene the viewport opens by default: a checkered floor, a
// painted box, a gold ball and a blue ball under a sun. The geometry comes from three.js, the
// textures are drawn here and stored as PNG inside the binary glTF.
import { writeFileSync } from 'node:fs';

import { PNG } from 'pngjs';
import * as THREE from 'three';

const FLOAT = 5126;
const UNSIGNED_INT = 5125;
const REPEAT = 10497;
const LINEAR_MIPMAP_LINEAR = 9987;
const LINEAR = 9729;

const gltf = {
  asset: { version: '2.0', generator: 'quorrin-three examples/viewport/make-scene.js' },
  extensionsUsed: ['KHR_lights_punctual'],
  extensions: { KHR_lights_punctual: { lights: [{ name: 'sun', type: 'directional', color: [1, 0.95, 0.85], intensity: 3 }] } },
  scene: 0,
  scenes: [{ nodes: [] }],
  nodes: [],
  meshes: [],
  materials: [],
  textures: [],
  images: [],
  samplers: [{ magFilter: LINEAR, minFilter: LINEAR_MIPMAP_LINEAR, wrapS: REPEAT, wrapT: REPEAT }],
  accessors: [],
  bufferViews: [],
  buffers: [{ byteLength: 0 }],
};
const chunks = [];

// Appends bytes to the one buffer, 4-byte aligned, as a new buffer view.
function bufferView(bytes) {
  const buffer = gltf.buffers[0];
  const padding = (4 - (buffer.byteLength % 4)) % 4;
  chunks.push(Buffer.alloc(padding), bytes);
  buffer.byteLength += padding;
  gltf.bufferViews.push({ buffer: 0, byteOffset: buffer.byteLength, byteLength: bytes.length });
  buffer.byteLength += bytes.length;
  return gltf.bufferViews.length - 1;
}

function accessor(array, type) {
  const size = { SCALAR: 1, VEC2: 2, VEC3: 3 }[type];
  const entry = {
    bufferView: bufferView(Buffer.from(array.buffer, array.byteOffset, array.byteLength)),
    componentType: array instanceof Float32Array ? FLOAT : UNSIGNED_INT,
    count: array.length / size,
    type,
  };
  if (type === 'VEC3') {
    entry.min = [0, 1, 2].map((c) => Math.min(...array.filter((_, i) => i % 3 === c)));
    entry.max = [0, 1, 2].map((c) => Math.max(...array.filter((_, i) => i % 3 === c)));
  }
  gltf.accessors.push(entry);
  return gltf.accessors.length - 1;
}

// A size x size PNG texture whose texel (x, y) has the colour paint(u, v) (8-bit sRGB).
function texture(name, size, paint) {
  const png = new PNG({ width: size, height: size });
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const [r, g, b] = paint((x + 0.5) / size, (y + 0.5) / size);
      png.data.set([r, g, b, 255], 4 * (y * size + x));
    }
  }
  gltf.images.push({ name, mimeType: 'image/png', bufferView: bufferView(PNG.sync.write(png)) });
  gltf.textures.push({ name, sampler: 0, source: gltf.images.length - 1 });
  return { index: gltf.textures.length - 1 };
}

function material(name, pbrMetallicRoughness) {
  gltf.materials.push({ name, pbrMetallicRoughness });
  return gltf.materials.length - 1;
}

function object(name, geometry, materialIndex, translation, rotation) {
  const { position, normal, uv } = geometry.attributes;
  gltf.meshes.push({
    name,
    primitives: [{
      attributes: {
        POSITION: accessor(position.array, 'VEC3'),
        NORMAL: accessor(normal.array, 'VEC3'),
        TEXCOORD_0: accessor(uv.array, 'VEC2'),
      },
      indices: accessor(Uint32Array.from(geometry.index.array), 'SCALAR'),
      material: materialIndex,
    }],
  });
  node({ name, mesh: gltf.meshes.length - 1, translation, rotation });
}

function node(entry) {
  gltf.nodes.push(entry);
  gltf.scenes[0].nodes.push(gltf.nodes.length - 1);
}

const checker = texture('checker', 256, (u, v) => ((Math.floor(u * 8) + Math.floor(v * 8)) % 2 ? [200, 200, 195] : [70, 90, 110]));
const stripes = texture('stripes', 256, (u, v) => {
  const band = Math.floor((u + v) * 6) % 3;
  const edge = Math.min(u, v, 1 - u, 1 - v) < 0.06;
  return edge ? [40, 30, 25] : [[220, 70, 40], [240, 190, 60], [245, 240, 230]][band];
});

const floor = material('floor', { baseColorTexture: checker, metallicFactor: 0, roughnessFactor: 0.8 });
const box = material('box', { baseColorTexture: stripes, metallicFactor: 0, roughnessFactor: 0.45 });
const gold = material('gold', { baseColorFactor: [0.95, 0.75, 0.4, 1], metallicFactor: 1, roughnessFactor: 0.25 });
const blue = material('blue', { baseColorFactor: [0.1, 0.3, 0.8, 1], metallicFactor: 0, roughnessFactor: 0.6 });

const turn = (y) => new THREE.Quaternion().setFromEuler(new THREE.Euler(0, y, 0)).toArray();
object('floor', new THREE.PlaneGeometry(6, 6).rotateX(-Math.PI / 2), floor, [0, 0, 0]);
object('box', new THREE.BoxGeometry(1, 1, 1), box, [-1, 0.5, -0.2], turn(0.6));
object('gold ball', new THREE.SphereGeometry(0.6, 48, 24), gold, [0.7, 0.6, 0.2]);
object('blue ball', new THREE.SphereGeometry(0.35, 32, 16), blue, [-0.1, 0.35, 1.1]);
const sun = new THREE.Quaternion().setFromEuler(new THREE.Euler(-0.9, 0.5, 0, 'YXZ'));
node({ name: 'sun', rotation: sun.toArray(), extensions: { KHR_lights_punctual: { light: 0 } } });

// A binary glTF: the 12-byte header, then the JSON and the buffer as chunks padded to 4 bytes.
function chunk(type, bytes, pad) {
  const padded = Buffer.alloc(Math.ceil(bytes.length / 4) * 4, pad);
  bytes.copy(padded);
  const head = Buffer.alloc(8);
  head.writeUInt32LE(padded.length, 0);
  head.writeUInt32LE(type, 4);
  return Buffer.concat([head, padded]);
}
const json = chunk(0x4e4f534a, Buffer.from(JSON.stringify(gltf)), 0x20);
const bin = chunk(0x004e4942, Buffer.concat(chunks), 0);
const header = Buffer.alloc(12);
header.writeUInt32LE(0x46546c67, 0);  // glTF
header.writeUInt32LE(2, 4);
header.writeUInt32LE(12 + json.length + bin.length, 8);
writeFileSync(new URL('./scene.glb', import.meta.url), Buffer.concat([header, json, bin]));
