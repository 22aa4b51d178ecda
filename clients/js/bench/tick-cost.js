// The host's cost of one viewport tick in a scene of many meshes: a camera move sent by
// updateCamera and by setScene, and a moved object by updateTransforms. The messages go to a
// sink, so this measures the library alone.
//
//   node bench/tick-cost.js [meshes] [ticks]
import { performance } from 'node:perf_hooks';

import * as THREE from 'three';

import { SceneSync } from '../src/index.js';

const meshes = Number(process.argv[2] ?? 5000);
const ticks = Number(process.argv[3] ?? 60);

// Meshes of their own geometry (one draw, no groups) and material each, as an imported
// scene has them.
const scene = new THREE.Scene();
const light = new THREE.DirectionalLight();
scene.add(light);
function box() {
  const geometry = new THREE.BoxGeometry(0.5, 0.5, 0.5);
  geometry.clearGroups();
  return geometry;
}
for (let i = 0; i < meshes; i++) {
  const mesh = new THREE.Mesh(box(), new THREE.MeshStandardMaterial({ color: i * 97 }));
  mesh.position.set(i % 100, Math.floor(i / 100) % 50, Math.floor(i / 5000));
  scene.add(mesh);
}
const camera = new THREE.PerspectiveCamera(50, 16 / 9, 0.1, 1000);
const view = { width: 1280, height: 720 };
let bytes = 0;
const sync = new SceneSync({ send: (kind, payload) => { bytes += payload.length; }, warn: () => {} });

function time(what, tick) {
  bytes = 0;
  const samples = [];
  for (let i = 0; i < ticks; i++) {
    camera.position.set(Math.sin(i / 10) * 50, 20, 80);
    camera.lookAt(50, 25, 0);
    const start = performance.now();
    tick(i);
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  const median = samples[samples.length >> 1];
  console.log(`${what}: median ${median.toFixed(3)} ms, max ${samples.at(-1).toFixed(3)} ms a tick, ${Math.round(bytes / ticks)} bytes a tick`);
}

let start = performance.now();
sync.update(scene, camera, view);
console.log(`${meshes} meshes: first setScene ${(performance.now() - start).toFixed(0)} ms, ${bytes} bytes`);
const moving = scene.children[1];
time('camera by updateCamera', () => sync.updateCamera(camera, view));
time('camera by setScene', () => sync.update(scene, camera, view));
time('one object by updateTransforms([object])', (i) => {
  moving.position.y = i;
  sync.updateTransforms([moving]);
});
