// A session as an editor lives it: progress while a large scene goes over, a bad object that
// costs only itself, mistakes that throw instead of ending quorrin, and a restart after quorrin
// ended.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as THREE from 'three';

import { Kind, QuorrinRenderer } from '../src/index.js';
import { binary, diffuse, LIVE, start } from './helpers.js';

function skyScene() {
  const scene = new THREE.Scene();
  // 1024 x 512 floats: 8 MiB to upload.
  const sky = new THREE.DataTexture(new Float32Array(1024 * 512 * 4).fill(0.5), 1024, 512, THREE.RGBAFormat, THREE.FloatType);
  sky.mapping = THREE.EquirectangularReflectionMapping;
  sky.needsUpdate = true;
  scene.environment = sky;
  scene.add(new THREE.Mesh(new THREE.SphereGeometry(1, 16, 8), diffuse(0.5)));
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 100);
  camera.position.set(0, 0, 5);
  return { scene, camera };
}

test('progress runs from the upload through the first sample to the finished picture', LIVE, async (t) => {
  const renderer = start(t, { samples: 3, bounces: 2 });
  const events = [];
  renderer.on('progress', (p) => events.push(p));
  const complete = new Promise((resolve) => renderer.on('complete', resolve));
  renderer.on('frame', (frame) => frame.acknowledge());
  const { scene, camera } = skyScene();
  renderer.setSize(8, 8);
  renderer.setScene(scene, camera);
  const finished = await complete;
  assert.equal(finished.samples, 3);

  const phases = events.map((e) => e.phase).filter((p, i, all) => p !== all[i - 1]);
  assert.deepEqual(phases.filter((p) => p !== 'preview'), ['uploading', 'compiling', 'first-sample', 'sampling']);
  const uploads = events.filter((e) => e.phase === 'uploading');
  assert.ok(uploads.at(-1).total > 8 << 20);
  assert.equal(uploads.at(-1).bytes, uploads.at(-1).total);
  for (let i = 1; i < uploads.length; i++) assert.ok(uploads[i].bytes > uploads[i - 1].bytes);
  assert.equal(events.at(-1).samples, 3);
  assert.equal(await renderer.close(), 0);
});

test('mistakes throw or cost one object; after quorrin ended, restart() renders the scene again', LIVE, async (t) => {
  const renderer = start(t, { samples: 2, bounces: 1 });
  const warnings = [];
  renderer.on('warning', (w) => warnings.push(w));
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(1, 1, 1);
  const broken = new THREE.Mesh(new THREE.PlaneGeometry(), diffuse(0.5));
  broken.name = 'broken';
  broken.position.y = NaN;
  scene.add(new THREE.Mesh(new THREE.PlaneGeometry(4, 4), diffuse(0.5)), broken);
  const camera = new THREE.OrthographicCamera(-1, 1, 1, -1, 0.1, 10);
  camera.position.z = 5;

  assert.throws(() => renderer.setScene(scene, camera), /^Error: setSize\(width, height\) must come before the scene/);
  assert.throws(() => renderer.setSize(0, 100), { name: 'RangeError', message: /^view size 0x100: / });
  renderer.setSize(4, 4);
  renderer.setScene(scene, camera);
  const first = await renderer.frame();
  assert.equal(first.toFloat32()[0], 0.5);
  assert.deepEqual(warnings, ["not drawn: Mesh 'broken': its world transform is not finite"]);

  // A malformed message ends quorrin, as it must; the renderer then says so instead of sending.
  renderer.on('error', () => {});
  renderer.send(Kind.VIEW, new Uint8Array(8));
  await assert.rejects(renderer.closed, { status: 3, text: 'view 0x0' });
  assert.throws(() => renderer.setScene(scene, camera), { name: 'QuorrinError', status: 3, message: /restart\(\) starts it again/ });
  assert.throws(() => renderer.updateCamera(camera), { name: 'QuorrinError' });

  scene.background.setRGB(0.25, 0.25, 0.25);
  await renderer.restart();
  const again = await renderer.frame();
  assert.deepEqual([again.generation, again.samples], [1, 2]);  // a new process, counting anew
  assert.equal(again.toFloat32()[0], 0.5 * 0.25);
  assert.equal(await renderer.close(), 0);
});

test('denoise: true gives frames with less noise from pixel to pixel', LIVE, async (t) => {
  const spread = {};
  for (const denoise of [false, true]) {
    const renderer = new QuorrinRenderer({ binary, denoise, settings: { samples: 4, bounces: 3 }, onWarning: () => {} });
    t.after(() => renderer.process.kill());
    const scene = new THREE.Scene();
    scene.background = new THREE.Color(1, 1, 1);
    const lamp = new THREE.PointLight(0xffffff, 30);
    lamp.position.set(1, 2, 2);
    scene.add(new THREE.Mesh(new THREE.SphereGeometry(1, 32, 16), new THREE.MeshStandardMaterial({ roughness: 0.5 })), lamp);
    const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 100);
    camera.position.z = 5;
    renderer.setSize(48, 48);
    renderer.setScene(scene, camera);
    const floats = (await renderer.frame()).toFloat32();
    // Red differences between neighbours over a patch of the sphere.
    let sum = 0;
    for (let y = 18; y < 30; y++) for (let x = 18; x < 29; x++) sum += Math.abs(floats[4 * (y * 48 + x)] - floats[4 * (y * 48 + x + 1)]);
    spread[denoise] = sum;
    assert.equal(await renderer.close(), 0);
  }
  assert.ok(spread.true < 0.8 * spread.false, `denoised ${spread.true}, as rendered ${spread.false}`);
});
