// Writes a textured editor scene through the library, as a host would send it, to a file that
// `quorrin --render` replays: three models with 2048 x 2048 base colour, normal,
// metal-roughness and emissive maps, a glass part, and a 2048 x 1024 HDR environment. About
// 230 MiB of messages. The phases of its first frame are in the render report.
//
//   node bench/textured-scene.js [out.rec] [map side]
//   quorrin --render out.rec --samples 1 --size 640x400
import * as THREE from 'three';

import { recordScene } from '../src/index.js';

const out = process.argv[2] ?? 'textured.rec';
const side = Number(process.argv[3] ?? 2048);

// A deterministic pattern per model and kind, so that the maps differ and no two compress
// alike: stripes, rings and noise in each channel.
function pattern(seed, kind) {
  const texels = new Uint8Array(side * side * 4);
  let state = seed * 2654435761 >>> 0;
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      state = (state * 1664525 + 1013904223) >>> 0;
      const noise = state >>> 24;
      const ring = Math.floor(Math.hypot(x - side / 2, y - side / 2) / (8 + seed)) & 1;
      const i = (y * side + x) * 4;
      switch (kind) {
        case 'base':
          texels.set([ring ? 200 : 60, (x * 255 / side) & 255, (noise + seed * 50) & 255, 255], i);
          break;
        case 'normal':  // a gentle tilt with noise, around the unperturbed (0.5, 0.5, 1)
          texels.set([128 + ((noise & 31) - 16), 128 + (ring ? 20 : -20), 240, 255], i);
          break;
        case 'metal-roughness':  // glTF: roughness in green, metalness in blue
          texels.set([255, 40 + (noise >> 1), ring ? 255 : 0, 255], i);
          break;
        case 'emissive':
          texels.set(ring && (x >> 6) % 5 === 0 ? [255, 180, 60, 255] : [0, 0, 0, 255], i);
          break;
      }
    }
  }
  const texture = new THREE.DataTexture(texels, side, side);
  texture.colorSpace = kind === 'base' || kind === 'emissive' ? THREE.SRGBColorSpace : THREE.NoColorSpace;
  texture.wrapS = texture.wrapT = THREE.RepeatWrapping;
  texture.needsUpdate = true;
  return texture;
}

// An HDR sky: a bright sun spot over a blue gradient, in linear floats.
function sky() {
  const width = 2048, height = 1024;
  const texels = new Float32Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const up = 1 - y / height;
      const sun = Math.hypot(x - 1400, y - 300) < 12 ? 800 : 0;
      texels.set([0.3 * up + sun, 0.5 * up + sun, 0.9 * up + sun * 0.9, 1], i);
    }
  }
  const texture = new THREE.DataTexture(texels, width, height, THREE.RGBAFormat, THREE.FloatType);
  texture.mapping = THREE.EquirectangularReflectionMapping;
  texture.needsUpdate = true;
  return texture;
}

const scene = new THREE.Scene();
scene.environment = sky();
scene.background = scene.environment;

const shapes = [
  new THREE.TorusKnotGeometry(0.8, 0.3, 400, 64),
  new THREE.SphereGeometry(1, 256, 128),
  new THREE.BoxGeometry(1.6, 1.6, 1.6, 64, 64, 64),
];
shapes.forEach((geometry, k) => {
  const material = new THREE.MeshStandardMaterial({
    map: pattern(k + 1, 'base'),
    normalMap: pattern(k + 1, 'normal'),
    emissiveMap: pattern(k + 1, 'emissive'),
    emissive: new THREE.Color(1, 1, 1),
    emissiveIntensity: 2,
  });
  material.metalnessMap = material.roughnessMap = pattern(k + 1, 'metal-roughness');
  const model = new THREE.Mesh(geometry, material);
  model.position.set((k - 1) * 2.6, 0, 0);
  scene.add(model);
});
const glass = new THREE.Mesh(
  new THREE.SphereGeometry(0.6, 128, 64),
  new THREE.MeshPhysicalMaterial({ roughness: 0, transmission: 1, ior: 1.5}));
glass.position.set(0, 1.4, 1);
scene.add(glass);
const ground = new THREE.Mesh(new THREE.PlaneGeometry(20, 20), new THREE.MeshStandardMaterial({ color: 0x808080 }));
ground.rotation.x = -Math.PI / 2;
ground.position.y = -1.2;
scene.add(ground);

const camera = new THREE.PerspectiveCamera(45, 640 / 400, 0.1, 100);
camera.position.set(0, 1.5, 8);
camera.lookAt(0, 0, 0);
camera.updateMatrixWorld();
recordScene(out, scene, camera, { width: 640, height: 400 });
