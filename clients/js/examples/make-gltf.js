// Writes scene.glb, the small scene that render-gltf.js loads: a floor, a box and a ball with
// three materials and a sun, the geometry taken from three.js and the binary glTF written by
// hand.

import { floorBoxBall, GlbBuilder } from './glb.js';

const glb = new GlbBuilder();

const gltf = {
  asset: { version: '2.0', generator: 'quorrin-three examples/make-gltf.js' },
  extensionsUsed: ['KHR_lights_punctual'],
  ...floorBoxBall(glb),
  materials: [
    { name: 'floor', pbrMetallicRoughness: { baseColorFactor: [0.6, 0.6, 0.6, 1], metallicFactor: 0, roughnessFactor: 0.9 } },
    { name: 'box', pbrMetallicRoughness: { baseColorFactor: [0.8, 0.15, 0.1, 1], metallicFactor: 0, roughnessFactor: 0.5 } },
    { name: 'ball', pbrMetallicRoughness: { baseColorFactor: [0.95, 0.8, 0.5, 1], metallicFactor: 1, roughnessFactor: 0.25 } },
  ],
};

glb.write(new URL('./scene.glb', import.meta.url), gltf);
