// The scene sync without quorrin: which messages a change sends, texture conversion, warnings.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as THREE from 'three';

import { Kind, SceneSync } from '../src/index.js';
import { convertTexture } from '../src/textures.js';

function capture() {
  const sent = [];
  const warnings = [];
  const sync = new SceneSync({ send: (kind, payload) => sent.push({ kind, payload }), warn: (text) => warnings.push(text) });
  const update = (scene, camera) => sync.update(scene, camera, { width: 4, height: 4 });
  return { sent, warnings, update };
}

test('each change sends its own messages, with ids that stay', () => {
  const { update } = capture();
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 10);
  const map = new THREE.DataTexture(new Uint8Array(4).fill(200), 1, 1);
  map.needsUpdate = true;
  const box = new THREE.Mesh(new THREE.BoxGeometry(), [new THREE.MeshStandardMaterial({ map }), new THREE.MeshStandardMaterial()]);
  const ball = new THREE.Mesh(new THREE.SphereGeometry(1, 8, 4), box.material[1]);
  scene.add(box, ball);

  const first = update(scene, camera);
  const kinds = (sent) => sent.map((s) => s.kind);
  // Six draw groups of the box and the sphere, one texture, two materials, then the lists.
  assert.equal(first.filter((s) => s.kind === Kind.MESH).length, 7);
  assert.deepEqual(kinds(first).slice(-6), [Kind.INSTANCES, Kind.LIGHTS_FULL, Kind.ENVIRONMENT, Kind.SETTINGS_FULL, Kind.CAMERA, Kind.VIEW]);
  assert.deepEqual(kinds(update(scene, camera)), []);

  const cases = [  // what changes, what is sent
    [() => { ball.geometry.attributes.position.needsUpdate = true; }, [Kind.MESH]],
    [() => { map.needsUpdate = true; }, [Kind.TEXTURE]],
    [() => { map.repeat.set(2, 2); }, [Kind.MATERIAL_FULL]],
    [() => { camera.position.z = 3; }, [Kind.CAMERA]],
    [() => { scene.add(new THREE.PointLight()); }, [Kind.LIGHTS_FULL]],
    [() => { scene.background = new THREE.Color(0.5, 0.5, 0.5); }, [Kind.ENVIRONMENT]],
    [() => { box.visible = false; }, [Kind.INSTANCES, ...Array(6).fill(Kind.REMOVE_MESH), Kind.REMOVE_MATERIAL, Kind.REMOVE_TEXTURE]],
  ];
  for (const [change, expected] of cases) {
    change();
    assert.deepEqual(kinds(update(scene, camera)), expected, change.toString());
  }
  // The box's meshes come back under their old ids.
  const boxIds = first.filter((s) => s.kind === Kind.MESH).slice(0, 6).map((s) => s.id);
  box.visible = true;
  assert.deepEqual(update(scene, camera).filter((s) => s.kind === Kind.MESH).map((s) => s.id), boxIds);
});

test('textures become four channels in a format quorrin takes, flipped when flipY is set', () => {
  const halves = new Uint16Array([0x3c00, 0x3800, 0, 0x3c00]);  // 1, 0.5, 0, 1
  const cases = [  // data, format, type, colour space, flipY, expected format and texels
    [new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), THREE.RGBAFormat, THREE.UnsignedByteType, THREE.SRGBColorSpace, false, 0, [1, 2, 3, 4, 5, 6, 7, 8]],
    [new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), THREE.RGBAFormat, THREE.UnsignedByteType, THREE.NoColorSpace, true, 1, [5, 6, 7, 8, 1, 2, 3, 4]],
    [new Uint8Array([9, 10]), THREE.RedFormat, THREE.UnsignedByteType, THREE.NoColorSpace, false, 1, [9, 0, 0, 255, 10, 0, 0, 255]],
    [new Float32Array([0.25, 4, 0.5, 8]), THREE.RGFormat, THREE.FloatType, THREE.NoColorSpace, false, 2, [0.25, 4, 0, 1, 0.5, 8, 0, 1]],
    [new Uint16Array([...halves, ...halves]), THREE.RGBAFormat, THREE.HalfFloatType, THREE.NoColorSpace, false, 2, [1, 0.5, 0, 1, 1, 0.5, 0, 1]],
  ];
  for (const [data, format, type, colorSpace, flipY, expectedFormat, texels] of cases) {
    const texture = new THREE.DataTexture(data, 1, 2, format, type);
    texture.colorSpace = colorSpace;
    texture.flipY = flipY;
    const converted = convertTexture(texture);
    assert.equal(converted.format, expectedFormat);
    assert.deepEqual(Array.from(converted.texels), texels);
  }
  assert.match(convertTexture(new THREE.DataTexture(new Uint16Array(4), 1, 1, THREE.RGBAFormat, THREE.UnsignedShortType)).reason,
               /data types/);
});

test('what quorrin cannot show is reported once and the rest is still sent', () => {
  const { update, warnings, sent } = capture();
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(40, 2, 0.1, 10);  // wider than the 4 × 4 view
  const material = new THREE.MeshPhysicalMaterial({ sheen: 1 });
  scene.add(new THREE.Mesh(new THREE.BoxGeometry(), new THREE.MeshLambertMaterial()),
            new THREE.Mesh(new THREE.BoxGeometry(), material),
            new THREE.HemisphereLight(), new THREE.Points(new THREE.BufferGeometry()));
  update(scene, camera);
  camera.position.x = 1;
  update(scene, camera);
  assert.deepEqual(warnings, [
    'MeshLambertMaterial is drawn as a rough dielectric with its colour, emission and colour map',
    'not drawn: sheen (MeshPhysicalMaterial)',
    'not drawn: HemisphereLight (quorrin lights a scene with directional, point, spot and rect lights, emissive surfaces and the environment)',
    'not drawn: Points (quorrin draws triangle meshes)',
    'the camera\'s aspect differs from the view\'s: the picture is stretched',
  ]);
  assert.equal(sent.filter((s) => s.kind === Kind.MATERIAL_FULL).length, 2);
});
