// The viewport loop an editor writes: the whole scene handed over on every animation tick,
// each frame acknowledged inside its handler. After an edit the picture must still converge.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as THREE from 'three';

import { Kind } from '../src/index.js';
import { diffuse, directionalLight, LIVE, start } from './helpers.js';

test('setScene every 16 ms with acknowledgements in the frame handler reaches the target after a camera edit', LIVE, async (t) => {
  const target = 48;
  const renderer = start(t, { samples: target, bounces: 2 });
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0.3, 0.4, 0.5);
  const light = directionalLight(2, new THREE.Vector3(-1, -2, -1).normalize());
  scene.add(new THREE.Mesh(new THREE.SphereGeometry(1, 24, 12), diffuse(0.6)), light, light.target);
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 100);
  camera.position.set(0, 0, 5);
  renderer.setSize(24, 24);

  const settingsSent = [];
  const send = renderer.process.send.bind(renderer.process);
  renderer.process.send = (kind, payload) => {
    if (kind === Kind.SETTINGS_FULL) settingsSent.push(kind);
    send(kind, payload);
  };
  let edited = false;
  let editGeneration = 0;
  renderer.on('frame', (frame) => {
    frame.acknowledge();
    if (!edited && frame.samples >= 2) {
      edited = true;
      camera.position.x = 0.5;  // the edit, between two ticks
    }
  });
  const complete = new Promise((resolve) => {
    renderer.on('complete', (frame) => {
      if (edited && frame.generation >= editGeneration) resolve(frame);
    });
  });
  renderer.setScene(scene, camera);
  const tick = setInterval(() => {
    const sent = renderer.setScene(scene, camera);
    if (edited && editGeneration === 0 && sent.length > 0) {
      assert.deepEqual(sent, [{ kind: Kind.CAMERA }]);
      editGeneration = renderer.generation;
    }
  }, 16);
  t.after(() => clearInterval(tick));

  const frame = await complete;
  assert.equal(frame.samples, target);
  assert.ok(frame.exact);
  assert.equal(frame.generation, renderer.generation);
  // The settings went out with the scene, and at most once more to finish a picture.
  assert.ok(settingsSent.length <= 2, `settings sent ${settingsSent.length} times`);
  clearInterval(tick);
  assert.equal(await renderer.close(), 0);
});
