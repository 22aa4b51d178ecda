// Writes scene.glb, the textured scene the viewport opens by default: a checkered floor, a
// painted box, a gold ball and a blue ball under a sun. The geometry comes from three.js, the
// textures are drawn here and stored as PNG inside the binary glTF.
import { PNG } from 'pngjs';
import * as THREE from 'three';

import { GlbBuilder } from '../glb.js';

const REPEAT = 10497;
const LINEAR_MIPMAP_LINEAR = 9987;
const LINEAR = 9729;
const SIDE = 256;

const glb = new GlbBuilder();
const textures = [];
const materials = [];
const meshes = [];
const nodes = [];

// A PNG texture whose texel at (u, v) has the colour paint(u, v) (8-bit sRGB); its index.
function texture(paint) {
  const png = new PNG({ width: SIDE, height: SIDE });
  for (let y = 0; y < SIDE; y++) {
    for (let x = 0; x < SIDE; x++) png.data.set([...paint((x + 0.5) / SIDE, (y + 0.5) / SIDE), 255], 4 * (y * SIDE + x));
  }
  textures.push({ sampler: 0, source: glb.image(PNG.sync.write(png), 'image/png') });
  return { index: textures.length - 1 };
}

function material(name, pbrMetallicRoughness) {
  materials.push({ name, pbrMetallicRoughness });
  return materials.length - 1;
}

function object(name, geometry, materialIndex, translation, rotation) {
  meshes.push({ name, ...glb.mesh(geometry, materialIndex) });
  nodes.push({ name, mesh: meshes.length - 1, translation, rotation });
}

const checker = texture((u, v) => ((Math.floor(u * 8) + Math.floor(v * 8)) % 2 ? [200, 200, 195] : [70, 90, 110]));
const stripes = texture((u, v) => {
  const edge = Math.min(u, v, 1 - u, 1 - v) < 0.06;
  return edge ? [40, 30, 25] : [[220, 70, 40], [240, 190, 60], [245, 240, 230]][Math.floor((u + v) * 6) % 3];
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
nodes.push({ name: 'sun', rotation: sun.toArray(), extensions: { KHR_lights_punctual: { light: 0 } } });

glb.write(new URL('./scene.glb', import.meta.url), {
  asset: { version: '2.0', generator: 'quorrin-three examples/viewport/make-scene.js' },
  extensionsUsed: ['KHR_lights_punctual'],
  extensions: { KHR_lights_punctual: { lights: [{ name: 'sun', type: 'directional', color: [1, 0.95, 0.85], intensity: 3 }] } },
  scene: 0,
  scenes: [{ nodes: nodes.map((_, i) => i) }],
  nodes,
  meshes,
  materials,
  textures,
  samplers: [{ magFilter: LINEAR, minFilter: LINEAR_MIPMAP_LINEAR, wrapS: REPEAT, wrapT: REPEAT }],
});
