// Writes textured.glb: the floor under a PNG checker, a box under a JPEG of stripes and a ball
// under a PNG of roughness and metalness, lit by a sun; the images encoded by pngjs and jpeg-js.
import jpeg from 'jpeg-js';
import pngjs from 'pngjs';
import * as THREE from 'three';

import { GlbBuilder } from './glb.js';

const SIDE = 64;

// SIDE x SIDE RGBA bytes from a function of the texel.
function pixels(texel) {
  const data = Buffer.alloc(SIDE * SIDE * 4);
  for (let y = 0; y < SIDE; y++) for (let x = 0; x < SIDE; x++) data.set(texel(x, y), 4 * (y * SIDE + x));
  return data;
}
const png = (data) => pngjs.PNG.sync.write({ width: SIDE, height: SIDE, data });

const glb = new GlbBuilder();
const checker = glb.image(png(pixels((x, y) => ((x >> 3) + (y >> 3)) % 2 ? [230, 225, 210, 255] : [40, 60, 90, 255])), 'image/png');
const stripes = glb.image(jpeg.encode({ width: SIDE, height: SIDE, data: pixels((x) => (x >> 2) % 2 ? [200, 60, 30, 255] : [240, 200, 60, 255]) }, 90).data, 'image/jpeg');
// Roughness in green, metalness in blue: polished metal rings on rough paint.
const rings = glb.image(png(pixels((x, y) => (Math.hypot(x - 32, y - 32) >> 3) % 2 ? [0, 40, 255, 255] : [0, 220, 0, 255])), 'image/png');

const meshes = [
  glb.mesh(new THREE.PlaneGeometry(6, 6).rotateX(-Math.PI / 2), 0),
  glb.mesh(new THREE.BoxGeometry(1, 1, 1), 1),
  glb.mesh(new THREE.SphereGeometry(0.6, 32, 16), 2),
];
const sun = new THREE.Quaternion().setFromEuler(new THREE.Euler(-0.9, 0.5, 0, 'YXZ'));

glb.write(new URL('./textured.glb', import.meta.url), {
  asset: { version: '2.0', generator: 'quorrin-three examples/make-textured-gltf.js' },
  extensionsUsed: ['KHR_lights_punctual', 'KHR_texture_transform'],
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
  samplers: [{ wrapS: 10497, wrapT: 10497 }],
  textures: [{ source: checker, sampler: 0 }, { source: stripes, sampler: 0 }, { source: rings, sampler: 0 }],
  materials: [
    { name: 'floor', pbrMetallicRoughness: { baseColorTexture: { index: 0, extensions: { KHR_texture_transform: { scale: [3, 3] } } }, metallicFactor: 0, roughnessFactor: 0.9 } },
    { name: 'box', pbrMetallicRoughness: { baseColorTexture: { index: 1 }, metallicFactor: 0, roughnessFactor: 0.5 } },
    { name: 'ball', pbrMetallicRoughness: { baseColorFactor: [0.95, 0.8, 0.5, 1], metallicRoughnessTexture: { index: 2 } } },
  ],
});
