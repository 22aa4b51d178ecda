// The page: the scene rasterised by three.js on the left, quorrin's path-traced frames on the
// right. Camera and material edits go to the server as they happen; each frame is drawn on the
// next animation frame and only then acknowledged, so a slow page slows quorrin's frames down
// instead of queueing them.
//
// URL parameters: size=WIDTHxHEIGHT (640x360), samples=N (the server's setting).
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

import { HEADER_BYTES, readHeader, sentSize } from './frame-header.js';
import { SKY } from './sky.js';

const CAMERA_WAIT_MS = 3000;  // a frame answers every camera unless quorrin has stopped
const parameters = new URLSearchParams(location.search);
const [width, height] = (parameters.get('size') ?? '640x360').split('x').map(Number);
const $ = (id) => document.getElementById(id);

const raster = new THREE.WebGLRenderer({ canvas: $('raster'), antialias: true, preserveDrawingBuffer: true });
raster.setPixelRatio(1);
raster.setSize(width, height, false);
// The command line's tone map is this curve at this exposure: both views look alike.
raster.toneMapping = THREE.ACESFilmicToneMapping;
raster.toneMappingExposure = 1;
raster.shadowMap.enabled = true;

const traced = $('traced');
traced.width = width;
traced.height = height;
const tracedContext = traced.getContext('2d');
// A preview arrives as one pixel a block and is drawn scaled up, each pixel a block again.
const blocks = document.createElement('canvas');
tracedContext.imageSmoothingEnabled = false;
tracedContext.globalCompositeOperation = 'copy';

// The sky lights quorrin's picture and metals reflect it: here it is a uniform environment
// picture, which three.js also tone-maps where it shows (a background colour it would not).
const sky = new THREE.DataTexture(new Float32Array([...SKY, 1, ...SKY, 1]), 2, 1, THREE.RGBAFormat, THREE.FloatType);
sky.mapping = THREE.EquirectangularReflectionMapping;
sky.needsUpdate = true;
const scene = new THREE.Scene();
scene.background = sky;
scene.environment = sky;
const camera = new THREE.PerspectiveCamera(40, width / height, 0.05, 200);
const controls = new OrbitControls(camera, $('panes'));
const outline = new THREE.BoxHelper(undefined, 0xffc040);
outline.visible = false;
scene.add(outline);

let content = null;  // the glTF's scene
let meshes = [];     // in the server's order
let selected = null; // { mesh, slot, material }
let tag = 0;         // numbers the edits sent
const sentAt = new Map();  // edit tag -> when it was sent
let cameraMoved = false;
let cameraSent = { tag: 0, at: 0 };  // the last camera sent
let rasterDue = true;
let pending = null;  // a frame waiting for the next animation frame

// What the page has shown, for people in the footer and for the browser test.
const state = {
  connected: false, phase: 'connecting', adapter: '', error: '', warnings: [],
  frames: 0, frame: null, bytesPerFrame: 0, lastTag: 0, shownTag: 0, latencies: [], drawn: [],
};

const socket = new WebSocket(`ws://${location.host}/socket`);
socket.binaryType = 'arraybuffer';

function send(edit) {
  if (socket.readyState !== WebSocket.OPEN) return;
  if (edit.type !== 'ack') {
    edit.tag = ++tag;
    state.lastTag = tag;
    sentAt.set(tag, performance.now());
  }
  socket.send(JSON.stringify(edit));
}

function sendCamera() {
  send({
    type: 'camera', position: camera.position.toArray(), quaternion: camera.quaternion.toArray(),
    fov: camera.fov, near: camera.near, far: camera.far, zoom: camera.zoom,
  });
}

socket.addEventListener('open', () => {
  state.connected = true;
  send({ type: 'view', width, height });
  if (parameters.has('samples')) send({ type: 'samples', samples: Number(parameters.get('samples')) });
  if (content) sendCamera();
});
socket.addEventListener('close', () => {
  state.connected = false;
  showStatus({ phase: 'disconnected' });
});
socket.addEventListener('message', ({ data }) => {
  if (typeof data === 'string') showStatus(JSON.parse(data));
  else pending = data;
});

function showStatus(status) {
  if (status.phase) state.phase = status.phase;
  if (status.adapter) state.adapter = status.adapter;
  if (status.warning) state.warnings.push(status.warning);
  state.error = status.error ?? (status.phase ? '' : state.error);
  if (status.denoise !== undefined) $('denoise').checked = status.denoise;
  const mib = (bytes) => (bytes / 1048576).toFixed(1);
  $('phase').textContent = state.phase + (status.total ? ` ${mib(status.bytes)} of ${mib(status.total)} MiB` : '');
  $('adapter').textContent = state.adapter;
  $('message').textContent = state.error || state.warnings.at(-1) || '';
}

// Draws the waiting frame, then acknowledges it; a camera due goes out before the
// acknowledgement.
function drawFrame(now) {
  const header = readHeader(new DataView(pending, 0, HEADER_BYTES));
  const { columns, rows } = sentSize(header);
  const pixels = new ImageData(new Uint8ClampedArray(pending, HEADER_BYTES, columns * rows * 4), columns, rows);
  if (header.block === 1) {
    tracedContext.putImageData(pixels, 0, 0);
  } else {
    Object.assign(blocks, { width: columns, height: rows });
    blocks.getContext('2d').putImageData(pixels, 0, 0);
    tracedContext.drawImage(blocks, 0, 0, columns * header.block, rows * header.block);
  }
  state.bytesPerFrame = pending.byteLength;
  pending = null;

  // The first frame that shows an edit answers it.
  if (header.tag > state.shownTag && sentAt.has(header.tag)) {
    state.latencies.push({ tag: header.tag, ms: now - sentAt.get(header.tag), quorrinMs: header.answerMs, samples: header.samples });
    for (const t of sentAt.keys()) if (t <= header.tag) sentAt.delete(t);
  }
  state.shownTag = Math.max(state.shownTag, header.tag);
  state.frames += 1;
  state.frame = header;
  state.drawn.push(now);
  while (state.drawn[0] < now - 1000) state.drawn.shift();

  state.phase = header.samples >= Number($('target').value) ? 'complete' : 'rendering';
  $('phase').textContent = state.phase + (header.denoised ? ', denoised' : '');
  $('samples').textContent = `${header.samples} samples`;
  $('rate').textContent = `${header.msPerSample.toFixed(1)} ms a sample, ${state.drawn.length} frames/s, ${(state.bytesPerFrame / 1024).toFixed(0)} KiB a frame`;
  const latency = state.latencies.at(-1);
  if (latency) $('latency').textContent = `edit to frame ${latency.ms.toFixed(0)} ms (quorrin ${latency.quorrinMs.toFixed(0)} ms)`;

  // Edits sent before the acknowledgement are surely in the next frame: a camera sent after it
  // might not be, and the page would wait for the frame after, which comes only once quorrin
  // has finished a whole pass of the new picture (its preview shows no sample).
  cameraIfDue(now);
  send({ type: 'ack', sequence: header.sequence });
}

// A new camera goes out once a frame has shown the last one (or after a while without): a
// slower quorrin then answers each with a coarse frame instead of restarting before any.
function cameraIfDue(now) {
  if (cameraMoved && (state.shownTag >= cameraSent.tag || now - cameraSent.at > CAMERA_WAIT_MS)) {
    cameraMoved = false;
    sendCamera();
    cameraSent = { tag, at: now };
  }
}

// The frame first: its acknowledgement lets quorrin send the next while the raster draws.
function loop(now) {
  if (pending) drawFrame(now);
  cameraIfDue(now);
  if (rasterDue && content) {
    rasterDue = false;
    if (selected) outline.setFromObject(selected.mesh);
    raster.render(scene, camera);
  }
  requestAnimationFrame(loop);
}
requestAnimationFrame(loop);
controls.addEventListener('change', () => {
  cameraMoved = true;
  rasterDue = true;
});

// Shows a glTF (ArrayBuffer): the server has the same bytes.
async function show(bytes) {
  const gltf = await new GLTFLoader().parseAsync(bytes, '');
  if (content) scene.remove(content);
  content = gltf.scene;
  scene.add(content);
  meshes = [];
  content.traverse((object) => object.isMesh && meshes.push(object));
  select(null);
  frame(content);
  castShadows(content);
}

// Shadows from the directional lights over the whole scene, as the path tracer has them.
function castShadows(object) {
  const sphere = new THREE.Box3().setFromObject(object).getBoundingSphere(new THREE.Sphere());
  for (const mesh of meshes) mesh.castShadow = mesh.receiveShadow = true;
  object.traverse((light) => {
    if (!light.isDirectionalLight) return;
    light.castShadow = true;
    light.shadow.mapSize.set(1024, 1024);
    // Back along the light's travel (its -z), which its target, a child, keeps.
    const back = light.getWorldDirection(new THREE.Vector3()).multiplyScalar(2 * sphere.radius).add(sphere.center);
    light.position.copy(light.parent.worldToLocal(back));
    Object.assign(light.shadow.camera, { left: -sphere.radius, right: sphere.radius, top: sphere.radius, bottom: -sphere.radius, near: 0.01, far: 4 * sphere.radius });
    light.shadow.camera.updateProjectionMatrix();
  });
}

// Puts the camera where it sees the whole object.
function frame(object) {
  const sphere = new THREE.Box3().setFromObject(object).getBoundingSphere(new THREE.Sphere());
  const distance = sphere.radius / Math.sin(THREE.MathUtils.degToRad(camera.fov / 2)) * 0.8;
  camera.position.copy(sphere.center).add(new THREE.Vector3(0.15, 0.45, 1).normalize().multiplyScalar(distance));
  camera.near = distance / 100;
  camera.far = distance * 10;
  camera.updateProjectionMatrix();
  controls.target.copy(sphere.center);
  controls.update();
  cameraMoved = true;
}

function select(hit) {
  const mesh = hit?.object;
  const slot = Array.isArray(mesh?.material) ? hit.face.materialIndex : 0;
  const material = Array.isArray(mesh?.material) ? mesh.material[slot] : mesh?.material;
  selected = material?.color ? { mesh, slot, material } : null;
  outline.visible = selected !== null;
  $('selection').textContent = selected ? `${mesh.name || 'mesh'}: ${material.name || material.type}` : 'click an object';
  $('colour').disabled = $('roughness').disabled = !selected;
  if (selected) {
    $('colour').value = `#${material.color.getHexString()}`;
    $('roughness').value = material.roughness ?? 0.5;
  }
  rasterDue = true;
}

function editMaterial(values) {
  if (!selected) return;
  if (values.color !== undefined) selected.material.color.set(values.color);
  if (values.roughness !== undefined) selected.material.roughness = values.roughness;
  send({ type: 'material', mesh: meshes.indexOf(selected.mesh), slot: selected.slot, ...values });
  rasterDue = true;
}

// A click (not a drag) on either view picks what is under it. The orbit controls capture the
// pointer, so the view is the one the press was on.
let down = null;
$('panes').addEventListener('pointerdown', (event) => { down = { x: event.clientX, y: event.clientY, view: event.target }; });
$('panes').addEventListener('pointerup', (event) => {
  if (down?.view.tagName !== 'CANVAS' || Math.hypot(event.clientX - down.x, event.clientY - down.y) > 4) return;
  const box = down.view.getBoundingClientRect();
  const pointer = new THREE.Vector2((event.clientX - box.left) / box.width * 2 - 1, 1 - (event.clientY - box.top) / box.height * 2);
  const ray = new THREE.Raycaster();
  ray.setFromCamera(pointer, camera);
  select(ray.intersectObjects(meshes, false)[0] ?? null);
});

$('colour').addEventListener('input', (event) => editMaterial({ color: event.target.value }));
$('roughness').addEventListener('input', (event) => editMaterial({ roughness: Number(event.target.value) }));
$('denoise').addEventListener('change', (event) => send({ type: 'denoise', on: event.target.checked }));
if (parameters.has('samples')) $('target').value = parameters.get('samples');
$('target').addEventListener('change', (event) => send({ type: 'samples', samples: Number(event.target.value) }));
$('open').addEventListener('change', async (event) => {
  const file = event.target.files[0];
  if (!file) return;
  const bytes = await file.arrayBuffer();
  const answer = await fetch('/scene', { method: 'PUT', body: bytes });
  if (!answer.ok) return showStatus({ error: `${file.name}: ${(await answer.json()).error}` });
  await show(bytes);
});

await show(await (await fetch('/scene')).arrayBuffer());

// For the browser test and the measurements: what the page shows, where a mesh's centre is on
// the page, and an orbit about the vertical as a drag would make it. (Not `window.viewport`:
// Chromium has a built-in object of that name.)
window.quorrinViewport = {
  state,
  orbit(radians) {
    const offset = camera.position.clone().sub(controls.target).applyAxisAngle(camera.up, radians);
    camera.position.copy(controls.target).add(offset);
    controls.update();
  },
  pagePoint(name) {
    const mesh = meshes.find((m) => m.name === name);
    const centre = new THREE.Box3().setFromObject(mesh).getCenter(new THREE.Vector3()).project(camera);
    const box = traced.getBoundingClientRect();
    return { x: box.left + (centre.x + 1) / 2 * box.width, y: box.top + (1 - centre.y) / 2 * box.height };
  },
};
