// Scenes built with three.js, rendered live by the built quorrin through the package.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import * as THREE from 'three';

import { Kind } from '../src/index.js';
import { binary, checkerBall, close, diffuse, directionalLight, LIVE, orthographicCamera, pixel, start } from './helpers.js';

test('a diffuse sphere of albedo 0.5 under a white sky converges to 0.5', LIVE, async (t) => {
  const renderer = start(t, { samples: 16, bounces: 4 });
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(1, 1, 1);
  scene.add(new THREE.Mesh(new THREE.SphereGeometry(1, 64, 32), diffuse(0.5)));
  const camera = new THREE.PerspectiveCamera(30, 1, 0.1, 100);
  camera.position.set(0, 0, 6);
  renderer.setSize(12, 12);
  renderer.setScene(scene, camera);

  const frame = await renderer.frame();
  assert.equal(frame.samples, 16);
  const floats = frame.toFloat32();
  for (const [x, y] of [[5, 5], [6, 6], [4, 6], [7, 5]]) {
    const [r, g, b, a] = pixel(floats, 12, x, y);
    for (const value of [r, g, b]) close(value, 0.5, 0.01, `sphere pixel ${x},${y}`);
    assert.equal(a, 1);
  }
  assert.deepEqual(pixel(floats, 12, 0, 0), [1, 1, 1, 1]);  // the sky itself
  assert.equal(await renderer.close(), 0);
});

test('a directional light on a diffuse plane gives albedo / pi x irradiance x cos', LIVE, async (t) => {
  const renderer = start(t, { samples: 4, bounces: 2 });
  const scene = new THREE.Scene();
  scene.add(new THREE.Mesh(new THREE.PlaneGeometry(20, 20), diffuse(0.5)));
  const cases = [[0, 1], [60, 0.5]];  // angle from the plane's normal in degrees, its cosine
  const camera = orthographicCamera(4, 4);
  renderer.setSize(4, 4);
  for (const [degrees, cosine] of cases) {
    const angle = THREE.MathUtils.degToRad(degrees);
    const light = directionalLight(2, new THREE.Vector3(Math.sin(angle), 0, -Math.cos(angle)));
    scene.add(light, light.target);
    renderer.setScene(scene, camera);
    const floats = (await renderer.frame()).toFloat32();
    const expected = (0.5 / Math.PI) * 2 * cosine;
    for (const value of pixel(floats, 4, 1, 2).slice(0, 3)) close(value, expected, 2e-3 * expected, `${degrees} degrees`);
    scene.remove(light, light.target);
  }
  assert.equal(await renderer.close(), 0);
});

test('a new colour and a moved mesh send only those messages and show the new values', LIVE, async (t) => {
  const renderer = start(t, { samples: 2, bounces: 1 });
  const scene = new THREE.Scene();
  const material = diffuse(0.5);
  // A quad over the top left quarter of a 4 × 2 view, lit head-on by π: radiance = albedo.
  // Stretched to 1 × 2, then turned by 90 degrees: its transform is not symmetric.
  const quad = new THREE.Mesh(new THREE.PlaneGeometry(1, 1), material);
  quad.scale.set(1, 2, 1);
  quad.rotation.z = Math.PI / 2;
  quad.position.set(-1, 0.5, 0);
  const light = directionalLight(Math.PI, new THREE.Vector3(0, 0, -1));
  scene.add(quad, light, light.target);
  const camera = orthographicCamera(4, 2);
  renderer.setSize(8, 4);
  renderer.setScene(scene, camera);
  const before = await renderer.frame();
  // The same scene again sends nothing.
  assert.deepEqual(renderer.setScene(scene, camera), []);

  material.color.setScalar(0.25);
  quad.position.set(1, -0.5, 0);
  const sent = renderer.setScene(scene, camera);
  assert.deepEqual(sent, [{ kind: Kind.MATERIAL_FULL, id: 1 }, { kind: Kind.INSTANCES }]);
  const after = await renderer.frame();
  assert.ok(after.sequence > before.sequence);

  const cases = [  // frame, pixel, expected red
    [before, [0, 0], 0.5], [before, [3, 1], 0.5], [before, [6, 3], 0],
    [after, [1, 0], 0], [after, [4, 3], 0.25], [after, [7, 2], 0.25],
  ];
  for (const [frame, [x, y], expected] of cases) {
    close(pixel(frame.toFloat32(), 8, x, y)[0], expected, 1e-3, `frame ${frame.sequence} pixel ${x},${y}`);
  }
  // The DataTexture holds the last frame with row 0 at the bottom, as three.js samples it.
  assert.equal(renderer.texture.type, THREE.HalfFloatType);
  assert.deepEqual(renderer.texture.image.data.subarray(4 * (0 * 8 + 6), 4 * (0 * 8 + 6) + 4),
                   after.pixels.subarray(4 * (3 * 8 + 6), 4 * (3 * 8 + 6) + 4));
  assert.equal(await renderer.close(), 0);
});

test('an edit made while frames stream shows in every frame the renderer attributes to it', LIVE, async (t) => {
  const renderer = start(t, { samples: 100000, bounces: 1, frameInterval: 4 });
  const scene = new THREE.Scene();
  const material = diffuse(0.5);
  const light = directionalLight(Math.PI, new THREE.Vector3(0, 0, -1));
  scene.add(new THREE.Mesh(new THREE.PlaneGeometry(20, 20), material), light, light.target);
  const camera = orthographicCamera(2, 2);
  renderer.setSize(2, 2);
  renderer.setScene(scene, camera);
  await renderer.frame({ samples: 2 });
  // Frames keep coming while the colours change, so one may be on its way at each edit.
  for (const value of [0.25, 0.75, 0.125, 0.625, 0.375]) {
    material.color.setScalar(value);
    renderer.setScene(scene, camera);
    const frame = await renderer.frame({ samples: 1 });
    close(pixel(frame.toFloat32(), 2, 0, 0)[0], value, 1e-3, `colour ${value}`);
  }
  assert.equal(await renderer.close(), 0);
});

test('the recording rendered by --render equals the live finished frame where alpha is 1', LIVE, async (t) => {
  const folder = mkdtempSync(join(tmpdir(), 'quorrin-js-'));
  try {
    const renderer = start(t, { samples: 6, bounces: 3, transparentBackdrop: true });
    renderer.record(join(folder, 'scene.bin'));
    const { scene, camera } = checkerBall(20, 1);
    scene.background = new THREE.Color(0.2, 0.3, 0.4);
    renderer.setSize(16, 16);
    renderer.setScene(scene, camera);
    const live = (await renderer.frame()).toFloat32();
    assert.equal(await renderer.close(), 0);

    const pfm = join(folder, 'picture.pfm');
    execFileSync(binary, ['--render', join(folder, 'scene.bin'), '--out', pfm]);
    const bytes = readFileSync(pfm);
    const header = 'PF\n16 16\n-1.0\n';
    assert.equal(bytes.toString('latin1', 0, header.length), header);
    const picture = new Float32Array(bytes.buffer.slice(bytes.byteOffset + header.length, bytes.byteOffset + bytes.length));
    let opaque = 0;
    for (let y = 0; y < 16; y++) {
      for (let x = 0; x < 16; x++) {
        const shown = pixel(live, 16, x, y);
        if (shown[3] !== 1) continue;
        opaque += 1;
        const at = 3 * ((15 - y) * 16 + x);  // the PFM's rows go bottom first
        for (let c = 0; c < 3; c++) close(shown[c], picture[at + c], Math.abs(picture[at + c]) * 2 ** -10 + 1e-7, `pixel ${x},${y}`);
      }
    }
    assert.ok(opaque > 64 && opaque < 256, `${opaque} opaque pixels`);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a malformed message rejects with quorrin\'s error text and status 3', LIVE, async (t) => {
  const renderer = start(t, {});
  const events = [];
  renderer.on('error', (error) => events.push(error));
  await renderer.ready;
  renderer.send(Kind.VIEW, new Uint8Array([0, 0, 0, 0, 10, 0, 0, 0]));
  await assert.rejects(renderer.closed, { name: 'QuorrinError', status: 3, text: 'view 0x10' });
  assert.equal(events.length, 1);
  assert.equal(events[0].status, 3);
});
