// The server's side of one viewport: its own copy of the three.js scene, the page's edits
// applied to it, quorrin driven through the host library, and each frame tone-mapped into the
// bytes the page draws.
//
// Events: 'frame' (Buffer: header and pixels), 'status' (object for the page: phase, adapter,
// warning or error).
import { EventEmitter } from 'node:events';

import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

import { QuorrinRenderer, recordScene, toneMap, useNodeFiles } from '../../src/index.js';
import { HEADER_BYTES, retag, sentSize, writeHeader } from './public/frame-header.js';
import { SKY } from './public/sky.js';
import { selfContained } from './self-contained.js';

export class Session extends EventEmitter {
  constructor({ binary, samples = 256, bounces = 6 }) {
    super();
    this.binary = binary;
    this.settings = { samples, bounces };
    this.denoise = false;
    this.scene = null;
    this.meshes = [];
    this.sceneBytes = null;
    this.camera = new THREE.PerspectiveCamera(40, 16 / 9, 0.1, 100);
    this.size = null;
    this.renderer = null;
    this.held = null;      // the frame the page has not yet drawn
    this.last = null;      // the last frame's message, for a page that connects later
    this.shown = [];       // { generation, tag }: the page's edit that each generation shows
    this.lastTag = 0;
    this.answered = 0;     // the last tag a frame showed
    this.state = {};       // the last phase, adapter and error, for a page that connects later
  }

  // Replaces the scene with a glTF's (a Buffer, the page has the same bytes); rejects when the
  // file cannot be read. It must carry its buffers and images: nothing is read from disk for it.
  async open(bytes) {
    selfContained(bytes);
    const warnings = [];
    const loader = useNodeFiles(new GLTFLoader(), { warn: (text) => warnings.push(text) });
    const gltf = await loader.parseAsync(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length), '');
    const scene = new THREE.Scene();
    scene.background = new THREE.Color(...SKY);
    scene.add(gltf.scene);
    this.scene = scene;
    this.meshes = [];
    gltf.scene.traverse((object) => object.isMesh && this.meshes.push(object));
    this.sceneBytes = bytes;
    for (const text of warnings) this.status({ warning: text });
    this.sync((renderer) => renderer.setScene(this.scene, this.camera));
    return { meshes: this.meshes.length };
  }

  // One edit from the page; `tag` numbers the page's edits. Each sends quorrin what it changed;
  // one that changes nothing is shown by the frames that follow as it is.
  apply(edit) {
    let send = () => {};
    switch (edit.type) {
      case 'view':
        this.size = { width: edit.width, height: edit.height };
        send = (renderer) => renderer.setScene(this.scene, this.camera);
        break;
      case 'camera':
        this.camera.position.fromArray(edit.position);
        this.camera.quaternion.fromArray(edit.quaternion);
        Object.assign(this.camera, { fov: edit.fov, near: edit.near, far: edit.far, zoom: edit.zoom });
        send = (renderer) => renderer.updateCamera(this.camera);
        break;
      case 'material': {
        const mesh = this.meshes[edit.mesh];
        const material = Array.isArray(mesh?.material) ? mesh.material[edit.slot ?? 0] : mesh?.material;
        if (!material?.color) break;
        if (edit.color !== undefined) material.color.set(edit.color);
        if (edit.roughness !== undefined) material.roughness = edit.roughness;
        send = (renderer) => renderer.updateMaterials([material]);
        break;
      }
      case 'samples':
        this.settings.samples = edit.samples;
        send = (renderer) => {
          renderer.setSettings(this.settings);
          renderer.setScene(this.scene, this.camera);
        };
        break;
      case 'denoise':
        if (edit.on === this.denoise) break;
        this.denoise = edit.on;
        this.stop();  // quorrin denoises its frames only when started so
        break;
    }
    this.lastTag = Math.max(this.lastTag, edit.tag ?? 0);
    this.sync(send);
  }

  // Sends an edit, once the page has given the view and the camera: a new quorrin gets the
  // whole scene instead, and one that has ended is started again with it.
  sync(send) {
    if (!this.scene || !this.size) return;
    this.camera.aspect = this.size.width / this.size.height;
    this.camera.updateProjectionMatrix();
    try {
      if (!this.renderer) {
        this.start().setScene(this.scene, this.camera);
      } else if (this.renderer.process.failure) {
        this.status({ phase: 'starting', denoise: this.denoise });
        this.renderer.restart();
      } else {
        this.renderer.setSize(this.size.width, this.size.height);
        send(this.renderer);
      }
      this.shown.push({ generation: this.renderer.generation, tag: this.lastTag, at: performance.now() });
    } catch (error) {
      this.status({ error: error.message });
    }
  }

  start() {
    const renderer = new QuorrinRenderer({
      binary: this.binary,
      denoise: this.denoise,
      settings: this.settings,
      onWarning: (text) => this.status({ warning: text }),
    });
    renderer.setSize(this.size.width, this.size.height);
    this.renderer = renderer;
    this.held = null;
    this.shown = [];
    this.status({ phase: 'starting', denoise: this.denoise });
    renderer.ready.then((adapter) => renderer === this.renderer && this.status({ adapter }), () => {});
    renderer.on('exit', () => {
      if (renderer !== this.renderer || !renderer.process.failure) return;
      this.held = null;
      this.shown = [];
      this.status({ phase: 'stopped', error: `${renderer.process.failure.message}: the next edit starts it again` });
    });
    renderer.on('progress', ({ phase, bytes, total }) => {
      if (renderer === this.renderer && (phase === 'uploading' || phase === 'compiling')) this.status({ phase, bytes, total });
    });
    renderer.on('frame', (frame) => renderer === this.renderer && this.receive(frame));
    return renderer;
  }

  receive(frame) {
    const { tag, at } = this.shownBy(frame.generation);
    const started = performance.now();
    const answerMs = tag > this.answered ? started - at : 0;
    this.answered = tag;
    // A preview (no sample yet) is one colour a block: it crosses as one pixel a block.
    const block = frame.samples === 0 ? blockSide(frame) : 1;
    const { columns, rows } = sentSize({ ...frame, block });
    const pixels = block > 1 ? blockCorners(frame, block) : frame.pixels;
    const message = Buffer.allocUnsafe(HEADER_BYTES + columns * rows * 4);
    toneMap({ pixels, width: columns, height: rows }, { out: new Uint8ClampedArray(message.buffer, message.byteOffset + HEADER_BYTES, columns * rows * 4) });
    writeHeader(new DataView(message.buffer, message.byteOffset, HEADER_BYTES), {
      ...frame, tag, denoised: this.denoise, toneMapMs: performance.now() - started, answerMs, block,
    });
    this.held = { sequence: frame.sequence, frame };
    this.last = message;
    this.emit('frame', message);
  }

  // A new page numbers its edits from 1: what frames show is counted again from there. It
  // gets the last frame as showing none of them; its acknowledgement counts if the frame is
  // still held.
  pageChanged() {
    this.lastTag = 0;
    this.answered = 0;
    for (const entry of this.shown) entry.tag = 0;
    if (!this.last) return null;
    retag(new DataView(this.last.buffer, this.last.byteOffset, HEADER_BYTES), 0);
    return this.last;
  }

  // The last edit of the page that a frame of this generation surely shows, and when it was
  // sent.
  shownBy(generation) {
    let index = this.shown.length - 1;
    while (index > 0 && this.shown[index].generation > generation) index--;
    this.shown.splice(0, index);  // later frames show these or newer
    return this.shown[0] ?? { tag: 0, at: 0 };
  }

  // The page has drawn this frame: quorrin may send the next.
  acknowledge(sequence) {
    if (this.held?.sequence !== sequence) return;
    this.held.frame.acknowledge();
    this.held = null;
  }

  // A recording of the scene as it is now, for `quorrin --render`.
  record(path) {
    recordScene(path, this.scene, this.camera, { ...this.size, settings: this.renderer?.settings ?? this.settings, onWarning: () => {} });
  }

  stop() {
    const renderer = this.renderer;
    this.renderer = null;
    this.held = null;
    return renderer?.close().catch(() => {});
  }

  status(fields) {
    const { warning, ...lasting } = fields;
    if (lasting.phase && !lasting.error) delete this.state.error;
    Object.assign(this.state, lasting);
    this.emit('status', fields);
  }
}

// The largest side (8 at most) of square blocks, from the top left, in each of which every
// pixel has the colour of the block's first; 1 when there are none.
function blockSide({ pixels, width, height }) {
  for (let side = 8; side > 1; side--) {
    if (inBlocks(pixels, width, height, side)) return side;
  }
  return 1;
}

function inBlocks(pixels, width, height, side) {
  for (let y = 0; y < height; y++) {
    const first = (y - (y % side)) * width;
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const j = (first + x - (x % side)) * 4;
      if (pixels[i] !== pixels[j] || pixels[i + 1] !== pixels[j + 1] || pixels[i + 2] !== pixels[j + 2] || pixels[i + 3] !== pixels[j + 3]) return false;
    }
  }
  return true;
}

// Each block's first pixel, rows from the top.
function blockCorners({ pixels, width, height }, side) {
  const { columns, rows } = sentSize({ width, height, block: side });
  const corners = new Uint16Array(columns * rows * 4);
  for (let row = 0; row < rows; row++) {
    for (let column = 0; column < columns; column++) {
      const from = (row * side * width + column * side) * 4;
      corners.set(pixels.subarray(from, from + 4), (row * columns + column) * 4);
    }
  }
  return corners;
}
