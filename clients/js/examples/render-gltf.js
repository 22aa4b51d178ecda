// Loads a glTF file (its PNG and JPEG textures decoded in Node) and renders it through quorrin
// to a PNG with the command line's tone map.
//
//   node examples/render-gltf.js [scene.glb] [out.png]
//
// The quorrin executable is QUORRIN_BINARY, the installed platform package's, or `quorrin` on
// the PATH.
import { fileURLToPath } from 'node:url';

import * as THREE from 'three';

import { loadGltf, QuorrinRenderer, writePicture } from '../src/index.js';

const input = process.argv[2] ?? fileURLToPath(new URL('./textured.glb', import.meta.url));
const output = process.argv[3] ?? 'scene.png';
const WIDTH = 320;
const HEIGHT = 200;

const { scene } = await loadGltf(input);
scene.background = new THREE.Color(0.35, 0.45, 0.6);  // a sky that lights the scene too

const camera = new THREE.PerspectiveCamera(40, WIDTH / HEIGHT, 0.1, 100);
camera.position.set(0.5, 2.2, 5.5);
camera.lookAt(0, 0.4, 0);

const renderer = new QuorrinRenderer({ settings: { samples: 256, bounces: 4 } });
renderer.on('warning', (text) => console.warn(`warning: ${text}`));
renderer.on('progress', ({ phase, bytes, total, samples }) => {
  if (phase === 'uploading') console.log(`uploading ${bytes} of ${total} bytes`);
  else if (phase !== 'sampling') console.log(phase, samples ?? '');
});
console.log(`quorrin on ${await renderer.ready}`);
renderer.setSize(WIDTH, HEIGHT);
renderer.setScene(scene, camera);
const frame = await renderer.frame();
await renderer.close();
await writePicture(output, frame);
console.log(`wrote ${output} (${frame.samples} samples, ${frame.msPerSample.toFixed(1)} ms a sample)`);
