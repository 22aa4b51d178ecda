// What the live tests share: the executable under test, small scenes and pixel access.
import { existsSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import * as THREE from 'three';

import { QuorrinRenderer } from '../src/index.js';

const here = dirname(fileURLToPath(import.meta.url));

// QUORRIN_BINARY, or the release build of the repository this package lives in.
export const binary = process.env.QUORRIN_BINARY ?? resolve(here, '../../../build/release/quorrin');
if (!existsSync(binary)) throw new Error(`no quorrin executable at ${binary}: build it or set QUORRIN_BINARY`);

// A renderer that the test `t` ends, whatever the test's outcome.
export function start(t, settings) {
  const renderer = new QuorrinRenderer({ binary, settings, onWarning: () => {} });
  t.after(() => renderer.process.kill());
  return renderer;
}

// Every live test waits for frames; a fault must fail it, not hang the run. The limit leaves
// room for lavapipe compiling new kernel variants on a cold shader cache.
export const LIVE = { timeout: 600_000 };

// Pixel (x, y) of a frame as floats, y counted from the top row.
export function pixel(floats, width, x, y) {
  const at = 4 * (y * width + x);
  return Array.from(floats.subarray(at, at + 4));
}

// A diffuse surface without a specular layer: its radiance is albedo / π × irradiance × cos.
export function diffuse(value) {
  return new THREE.MeshPhysicalMaterial({ color: new THREE.Color(value, value, value), roughness: 1, specularIntensity: 0 });
}

// An orthographic view of the plane z = 0, `width` × `height` world units across.
export function orthographicCamera(width, height) {
  const camera = new THREE.OrthographicCamera(-width / 2, width / 2, height / 2, -height / 2, 0.1, 100);
  camera.position.set(0, 0, 10);
  return camera;
}

export function directionalLight(irradiance, direction) {
  const light = new THREE.DirectionalLight(0xffffff, irradiance);
  light.position.copy(direction).multiplyScalar(-10);
  light.target.position.set(0, 0, 0);
  return light;
}

export function close(actual, expected, tolerance, what) {
  if (Math.abs(actual - expected) > tolerance) {
    throw new Error(`${what}: ${actual} is not within ${tolerance} of ${expected}`);
  }
}

// A sphere under a 2 x 2 checker of sRGB texels on a diffuse floor, lit by a point light of
// this intensity, and a camera that looks at them with this aspect.
export function checkerBall(intensity, aspect) {
  const scene = new THREE.Scene();
  const checker = new THREE.DataTexture(new Uint8Array([255, 40, 40, 255, 40, 40, 255, 255, 40, 255, 40, 255, 240, 240, 240, 255]), 2, 2);
  checker.colorSpace = THREE.SRGBColorSpace;
  checker.needsUpdate = true;
  const ball = new THREE.Mesh(new THREE.SphereGeometry(0.8, 24, 12), new THREE.MeshStandardMaterial({ map: checker, roughness: 0.4 }));
  const floor = new THREE.Mesh(new THREE.PlaneGeometry(3, 3), diffuse(0.7));
  floor.rotation.x = -Math.PI / 2;
  floor.position.y = -0.8;
  const lamp = new THREE.PointLight(0xffeedd, intensity);
  lamp.position.set(1, 2, 2);
  scene.add(ball, floor, lamp);
  const camera = new THREE.PerspectiveCamera(50, aspect, 0.1, 100);
  camera.position.set(0, 1, 4);
  camera.lookAt(0, 0, 0);
  return { scene, camera };
}
