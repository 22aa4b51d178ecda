// Writes scene.glb, the small scene that render-gltf.js loads: a floor, a box and a ball with
// three materials and a sun, the geometry taken from three.js and the binary glTF written by
// hand.
import * as THREE from 'three';

import { GlbBuilder } from './glb.js';

const glb = new GlbBuilder();
const meshes = [
  glb.mesh(new THREE.PlaneGeometry(6, 6).rotateX(-Math.PI / 2), 0),
  glb.mesh(new THREE.BoxGeometry(1, 1, 1), 1),
  glb.mesh(new THREE.SphereGeometry(0.6, 32, 16), 2),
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
};

glb.write(new URL('./scene.glb', import.meta.url), gltf);
