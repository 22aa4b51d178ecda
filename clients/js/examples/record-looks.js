// A scene with what protocol 3 adds, recorded for `quorrin --render`: vertex-coloured knots
// seen through a lens focused on the middle one (docs/looks.png).
//
//   node examples/record-looks.js looks.bin && quorrin --render looks.bin --out looks.png
import * as THREE from 'three';
import { recordScene } from '../src/index.js';

const scene = new THREE.Scene();
scene.background = new THREE.Color(0.5, 0.6, 0.75);
const ground = new THREE.Mesh(new THREE.PlaneGeometry(20, 20), new THREE.MeshStandardMaterial({ color: 0x808080, roughness: 0.8 }));
ground.rotation.x = -Math.PI / 2; scene.add(ground);
function rainbow(geometry) {
  const p = geometry.attributes.position; const c = [];
  const col = new THREE.Color();
  for (let i = 0; i < p.count; i++) { col.setHSL((p.getY(i) * 0.6 + p.getX(i) * 0.3 + 1) % 1, 0.8, 0.5); c.push(col.r, col.g, col.b); }
  geometry.setAttribute('color', new THREE.Float32BufferAttribute(c, 3));
  return geometry;
}
for (const [x, z] of [[-2.2, -4], [0, 0], [1.1, 2.6]]) {
  const knot = new THREE.Mesh(rainbow(new THREE.TorusKnotGeometry(0.45, 0.15, 128, 16)), new THREE.MeshStandardMaterial({ vertexColors: true, roughness: 0.35 }));
  knot.position.set(x, 0.75, z); scene.add(knot);
}
const sun = new THREE.DirectionalLight(0xffffff, 2.5); sun.position.set(3, 6, 4); scene.add(sun);
const camera = new THREE.PerspectiveCamera(35, 480 / 300, 0.1, 100);
camera.position.set(0.6, 1.6, 5.2); camera.lookAt(0, 0.7, 0);
camera.userData.fStop = 0.5;
camera.userData.focusDistance = camera.position.distanceTo(new THREE.Vector3(0, 0.75, 0));
scene.updateMatrixWorld(true);
await recordScene(process.argv[2] ?? 'looks.bin', scene, camera, { width: 480, height: 300, settings: { samples: 128, bounces: 4 } });
