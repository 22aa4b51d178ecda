// The viewport loop of an editor, in Node: the camera moves for a moment on every tick, each
// frame is acknowledged once shown, and the converged picture is written to picture.png.
//
//   node examples/node-viewport.js [scene.glb]
import * as THREE from 'three';
import { loadGltf, QuorrinRenderer, writePicture } from 'quorrin-three';

const { scene } = await loadGltf(process.argv[2] ?? new URL('./textured.glb', import.meta.url).pathname);
scene.background = new THREE.Color(0.35, 0.45, 0.6);
const camera = new THREE.PerspectiveCamera(40, 16 / 10, 0.1, 100);
camera.position.set(0, 2.2, 5.5);
camera.lookAt(0, 0.4, 0);

const renderer = new QuorrinRenderer({ settings: { samples: 64 } });
renderer.on('progress', ({ phase, samples }) => phase !== 'sampling' && console.log(phase, samples ?? ''));
renderer.setSize(160, 100);
renderer.setScene(scene, camera);
renderer.on('frame', (frame) => frame.acknowledge());  // a viewport shows renderer.texture first
const tick = setInterval(() => {
  camera.position.x = Math.min(camera.position.x + 0.05, 0.5);
  renderer.updateCamera(camera);  // what a drag costs; setScene(scene, camera) would do too
}, 16);
renderer.on('complete', async (frame) => {
  clearInterval(tick);
  await writePicture('picture.png', frame);
  console.log(`converged: ${frame.samples} samples`);
  await renderer.close();
});
