// The scene sync without quorrin: which messages a change sends, texture conversion, warnings.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import * as THREE from 'three';

import { Kind, SceneSync } from '../src/index.js';
import { convertTexture, stepToFit } from '../src/textures.js';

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

test('vertex colours go with the groups whose material draws them, alpha 1 for three channels', () => {
  const { update, warnings, sent } = capture();
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 10);
  const geometry = new THREE.PlaneGeometry();  // 4 vertices, 2 triangles
  geometry.setAttribute('color', new THREE.Float32BufferAttribute([1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0.5, 0.5], 3));
  geometry.addGroup(0, 3, 0);
  geometry.addGroup(3, 3, 1);
  const mesh = new THREE.Mesh(geometry, [new THREE.MeshStandardMaterial({ vertexColors: true }), new THREE.MeshStandardMaterial()]);
  scene.add(mesh);
  update(scene, camera);
  const meshes = sent.filter((s) => s.kind === Kind.MESH || s.kind === Kind.MESH_COLOURED);
  assert.deepEqual(meshes.map((s) => s.kind), [Kind.MESH_COLOURED, Kind.MESH]);
  // Header, then positions, normals, uvs (flags 7), colours, indices.
  const payload = Buffer.from(meshes[0].payload);
  assert.equal(payload[12], 7);
  const colours = 13 + 4 * (12 + 12 + 8);
  const read = (i) => payload.readFloatLE(colours + 4 * i);
  assert.deepEqual(Array.from({ length: 16 }, (_, i) => read(i)), [1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0.5, 0.5, 0.5, 1]);
  assert.equal(payload.length, colours + 64 + 12);
  assert.ok(!warnings.some((w) => w.includes('vertex colours')));

  // Turning vertexColors off sends the group again without its colours.
  sent.length = 0;
  mesh.material[0].vertexColors = false;
  update(scene, camera);
  assert.deepEqual(sent.filter((s) => s.kind === Kind.MESH || s.kind === Kind.MESH_COLOURED).map((s) => s.kind), [Kind.MESH, Kind.MESH]);
});

test('a camera with an f-number and a focus distance sends its lens, and a pinhole after it', () => {
  const { update, sent } = capture();
  const scene = new THREE.Scene();
  scene.add(new THREE.Mesh(new THREE.BoxGeometry(), new THREE.MeshStandardMaterial()));
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 10);
  update(scene, camera);
  assert.equal(sent.filter((s) => s.kind === Kind.LENS).length, 0);  // a pinhole says nothing

  camera.userData.fStop = 2;
  camera.userData.focusDistance = 3;
  sent.length = 0;
  update(scene, camera);
  const lenses = sent.filter((s) => s.kind === Kind.LENS);
  assert.equal(lenses.length, 1);
  const payload = Buffer.from(lenses[0].payload);
  // 35 mm film gauge, 40 degrees: focal length 24.04 mm, radius 24.04 / 2 / 2 mm.
  assert.ok(Math.abs(payload.readFloatLE(0) - camera.getFocalLength() / 4000) < 1e-7);
  assert.equal(payload.readFloatLE(4), 3);

  delete camera.userData.fStop;
  sent.length = 0;
  update(scene, camera);
  assert.deepEqual(sent.filter((s) => s.kind === Kind.LENS).map((s) => Array.from(s.payload)), [Array(8).fill(0)]);
});

test('a value that is not finite costs its object only, named in the warning', () => {
  const { update, warnings, sent } = capture();
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 10);
  const good = new THREE.Mesh(new THREE.PlaneGeometry(), new THREE.MeshStandardMaterial());
  const moved = new THREE.Mesh(new THREE.PlaneGeometry(), good.material);
  moved.name = 'moved';
  moved.position.x = NaN;
  const holed = new THREE.Mesh(new THREE.PlaneGeometry(), good.material);
  holed.name = 'holed';
  holed.geometry.attributes.position.array[5] = Infinity;
  const tinted = new THREE.Mesh(new THREE.PlaneGeometry(), new THREE.MeshStandardMaterial({ name: 'tint' }));
  tinted.material.color.r = NaN;
  const lamp = new THREE.PointLight(0xffffff, NaN);
  lamp.name = 'lamp';
  scene.add(good, moved, holed, tinted, lamp, new THREE.DirectionalLight());
  update(scene, camera);
  const instances = sent.find((s) => s.kind === Kind.INSTANCES).payload;
  assert.equal(new DataView(instances.buffer, instances.byteOffset).getUint32(0, true), 1);
  const lights = sent.find((s) => s.kind === Kind.LIGHTS_FULL).payload;
  assert.equal(new DataView(lights.buffer, lights.byteOffset).getUint32(0, true), 1);
  assert.deepEqual(warnings, [
    "not drawn: Mesh 'moved': its world transform is not finite",
    "not drawn: Mesh 'holed': its geometry holds a position, normal or uv that is not finite",
    "not drawn: the objects with MeshStandardMaterial 'tint': a colour or parameter is not finite",
    "not drawn: PointLight 'lamp': a value is not finite",
  ]);
  // The broken geometry is not tried again until it changes; a camera that is not finite is
  // not sent, and the last one stays.
  sent.length = 0;
  camera.position.y = NaN;
  update(scene, camera);
  assert.deepEqual(sent.map((s) => s.kind), []);
  assert.match(warnings.at(-1), /^PerspectiveCamera [0-9a-f]{8} is not sent: its matrix or projection is not finite$/);
});

test('bad sizes throw and textures with the wrong number of values are refused', () => {
  const { update, warnings } = capture();
  const sync = new SceneSync({ send: () => {}, warn: () => {} });
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 10);
  for (const [width, height] of [[0, 100], [100, 0], [8193, 10], [2.5, 10], [NaN, 4]]) {
    assert.throws(() => sync.update(scene, camera, { width, height }), { name: 'RangeError', message: new RegExp(`^view size ${width}x${height}: `) });
  }
  // RGB bytes labelled RGBA, and a red texture short of values.
  const rgb = new THREE.DataTexture(new Uint8Array(2 * 2 * 3), 2, 2);
  rgb.name = 'rgb';
  const short = new THREE.DataTexture(new Float32Array(3), 2, 2, THREE.RedFormat, THREE.FloatType);
  scene.add(new THREE.Mesh(new THREE.PlaneGeometry(), new THREE.MeshStandardMaterial({ map: rgb, roughnessMap: short })));
  scene.add(new THREE.AmbientLight());
  update(scene, camera);
  assert.ok(warnings.includes("DataTexture 'rgb': holds 12 values where 2x2 × 4 channels needs 16 (three values a texel: RGB data must be widened to RGBA); not sent"), warnings.join('\n'));
  assert.ok(warnings.some((w) => /^DataTexture [0-9a-f]{8}: holds 3 values where 2x2 × 1 channel needs 4; not sent$/.test(w)), warnings.join('\n'));
});

test('a texture over quorrin\'s limits is averaged down to fit, not sent whole', () => {
  const width = 20000;  // over 16384 texels a side
  const data = new Uint8Array(width * 4);
  for (let x = 0; x < width; x++) data.set(x % 2 ? [200, 100, 0, 255] : [100, 50, 0, 255], 4 * x);
  const converted = convertTexture(new THREE.DataTexture(data, width, 1));
  assert.equal(converted.width, 10000);
  assert.equal(converted.height, 1);
  assert.deepEqual(Array.from(converted.texels.subarray(0, 8)), [150, 75, 0, 255, 150, 75, 0, 255]);
  assert.match(converted.note, /20000x1 is over quorrin's limits .*: sent at 10000x1/);
  // 8192 x 8192 floats would make a message just over 1 GiB: halved. Bytes fit.
  const cases = [[8192, 8192, 16, 2], [8192, 8192, 4, 1], [16384, 8192, 4, 1], [16384, 16384, 4, 2], [16385, 2, 4, 2], [16384, 16384, 16, 4]];
  for (const [w, h, bytes, step] of cases) assert.equal(stepToFit(w, h, bytes), step, `${w}x${h}, ${bytes} bytes`);
});

test('each targeted update sends what setScene would send for that edit, and nothing else', () => {
  const sent = [];
  const sync = new SceneSync({ send: (kind) => sent.push(kind), warn: () => {} });
  const view = { width: 4, height: 4 };
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 10);
  const group = new THREE.Group();
  const material = new THREE.MeshStandardMaterial();
  const ball = new THREE.Mesh(new THREE.SphereGeometry(1, 8, 4), material);
  const crowd = new THREE.InstancedMesh(new THREE.PlaneGeometry(), new THREE.MeshStandardMaterial(), 3);
  const lamp = new THREE.PointLight();
  group.add(ball);
  scene.add(group, crowd, lamp);
  scene.background = new THREE.Color(0.1, 0.2, 0.3);
  sync.update(scene, camera, view);

  const kinds = (records) => records.map((r) => r.kind);
  const cases = [  // the edit, the targeted call, what it sends
    [() => camera.position.set(1, 2, 3), () => sync.updateCamera(camera, view), [Kind.CAMERA]],
    [() => group.rotation.set(0, 1, 0), () => sync.updateTransforms([ball]), [Kind.INSTANCES]],
    [() => crowd.setMatrixAt(1, new THREE.Matrix4().makeTranslation(0, 5, 0)), () => sync.updateTransforms(crowd), [Kind.INSTANCES]],
    [() => ball.scale.setScalar(2), () => sync.updateTransforms(), [Kind.INSTANCES]],
    [() => material.color.set(0xff0000), () => sync.updateMaterials(material), [Kind.MATERIAL_FULL]],
    [() => { material.roughness = 0.2; }, () => sync.updateMaterials(), [Kind.MATERIAL_FULL]],
    [() => lamp.position.set(0, 3, 0), () => sync.updateLights(), [Kind.LIGHTS_FULL]],
    [() => scene.background.setRGB(1, 1, 1), () => sync.updateEnvironment(), [Kind.ENVIRONMENT]],
    [() => {}, () => sync.updateTransforms(), []],
  ];
  for (const [edit, targeted, expected] of cases) {
    edit();
    assert.deepEqual(kinds(targeted()), expected, targeted.toString());
    // The whole walk finds nothing left to send.
    assert.deepEqual(kinds(sync.update(scene, camera, view)), [], `after ${targeted}`);
  }
  // A material that no placed object uses waits for the whole walk.
  assert.deepEqual(sync.updateMaterials(new THREE.MeshStandardMaterial()), []);
});

test('a material that turns not finite and back takes its objects out and in again', () => {
  const sent = [];
  const sync = new SceneSync({ send: (kind, payload) => sent.push({ kind, payload }), warn: () => {} });
  const view = { width: 4, height: 4 };
  const scene = new THREE.Scene();
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 10);
  const material = new THREE.MeshStandardMaterial();
  scene.add(new THREE.Mesh(new THREE.PlaneGeometry(), material), new THREE.Mesh(new THREE.PlaneGeometry(), new THREE.MeshStandardMaterial()));
  sync.update(scene, camera, view);
  const count = () => {
    const { payload } = sent.filter((s) => s.kind === Kind.INSTANCES).at(-1);
    return new DataView(payload.buffer, payload.byteOffset).getUint32(0, true);
  };
  assert.equal(count(), 2);
  const cases = [  // the material's roughness, what updateMaterials sends, instances drawn
    [NaN, [Kind.REMOVE_MATERIAL, Kind.INSTANCES], 1],
    [0.5, [Kind.MATERIAL_FULL, Kind.INSTANCES], 2],
  ];
  for (const [roughness, kinds, drawn] of cases) {
    material.roughness = roughness;
    assert.deepEqual(sync.updateMaterials(material).map((r) => r.kind), kinds);
    assert.equal(count(), drawn);
    assert.deepEqual(sync.update(scene, camera, view), []);
  }
});
