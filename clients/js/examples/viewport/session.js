// The server's side of one viewport: its own copy of the three.js scene, the page's edits
// applied to it, quorrin driven through the host library, and each frame tone-mapped into the
// bytes the page draws.
//
// Events: 'frame' (Buffer: header and pixels), 'status' (object for the page: phase, adapter,
// warning or error).
import { EventEmitter } from 'node:events';

import * as THREE from 'three';

import { QuorrinRenderer, recordScene } from '../../src/index.js';
import { HEADER_BYTES, writeHeader } from './public/frame-header.js';
import { SKY } from './public/sky.js';
import { loadGltf } from './node-gltf.js';
import { toneMap } from './tone-map.js';

// A send at least this large is reported to the page as an upload.
const UPLOAD_BYTES = 64 * 1024;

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
    this.shown = [];       // { generation, tag }: the page's edit that each generation shows
    this.lastTag = 0;
    this.state = {};       // the last phase, adapter and error, for a page that connects later
  }

  // Replaces the scene with a glTF's (a Buffer); rejects when the file cannot be read.
  async open(bytes) {
    const warnings = [];
    const gltf = await loadGltf(bytes, (text) => warnings.push(text));
    const scene = new THREE.Scene();
    scene.background = new THREE.Color(...SKY);
    scene.add(gltf.scene);
    this.scene = scene;
    this.meshes = [];
    gltf.scene.traverse((object) => object.isMesh && this.meshes.push(object));
    this.sceneBytes = bytes;
    for (const text of warnings) this.status({ warning: text });
    this.sync();
    return { meshes: this.meshes.length };
  }

  // One edit from the page; `tag` numbers the page's edits.
  apply(edit) {
    switch (edit.type) {
      case 'view':
        this.size = { width: edit.width, height: edit.height };
        break;
      case 'camera':
        this.camera.position.fromArray(edit.position);
        this.camera.quaternion.fromArray(edit.quaternion);
        Object.assign(this.camera, { fov: edit.fov, near: edit.near, far: edit.far, zoom: edit.zoom });
        break;
      case 'material': {
        const mesh = this.meshes[edit.mesh];
        const material = Array.isArray(mesh?.material) ? mesh.material[edit.slot ?? 0] : mesh?.material;
        if (!material) return;
        if (edit.color !== undefined) material.color.set(edit.color);
        if (edit.roughness !== undefined) material.roughness = edit.roughness;
        break;
      }
      case 'samples':
        this.settings.samples = edit.samples;
        this.renderer?.setSettings(this.settings);
        break;
      case 'denoise':
        if (edit.on !== this.denoise) {
          this.denoise = edit.on;
          this.stop();  // quorrin denoises its frames only when started so
        }
        break;
      default:
        return;
    }
    this.lastTag = Math.max(this.lastTag, edit.tag ?? 0);
    this.sync();
  }

  // Sends what changed, once the page has given the view and the camera.
  sync() {
    if (!this.scene || !this.size) return;
    this.camera.aspect = this.size.width / this.size.height;
    this.camera.updateProjectionMatrix();
    const renderer = this.renderer ?? this.start();
    renderer.setSize(this.size.width, this.size.height);
    const input = renderer.process.child.stdin;
    const before = input.bytesWritten;
    renderer.setScene(this.scene, this.camera);
    this.shown.push({ generation: renderer.generation, tag: this.lastTag });
    const bytes = input.bytesWritten - before;
    if (bytes >= UPLOAD_BYTES && input.writableLength > 0) {
      this.status({ phase: 'uploading', bytes });
      input.once('drain', () => renderer === this.renderer && this.status({ phase: 'compiling' }));
    } else if (bytes >= UPLOAD_BYTES) {
      this.status({ phase: 'compiling', bytes });
    }
  }

  start() {
    const renderer = new QuorrinRenderer({
      binary: this.binary,
      args: this.denoise ? ['--denoise'] : [],
      settings: this.settings,
      onWarning: (text) => this.status({ warning: text }),
    });
    this.renderer = renderer;
    this.held = null;
    this.shown = [];
    this.status({ phase: 'starting', denoise: this.denoise });
    renderer.ready.then((adapter) => renderer === this.renderer && this.status({ adapter }), () => {});
    renderer.closed.catch((error) => {
      if (renderer !== this.renderer) return;
      this.renderer = null;  // the next edit starts quorrin again
      this.status({ phase: 'stopped', error: error.text ?? error.message });
    });
    renderer.on('frame', (frame) => renderer === this.renderer && this.receive(frame));
    return renderer;
  }

  receive(frame) {
    const tag = this.tagShownBy(frame.generation);
    const started = performance.now();
    const message = Buffer.allocUnsafe(HEADER_BYTES + frame.width * frame.height * 4);
    toneMap(frame.pixels, new Uint8ClampedArray(message.buffer, message.byteOffset + HEADER_BYTES, frame.width * frame.height * 4));
    writeHeader(new DataView(message.buffer, message.byteOffset, HEADER_BYTES), {
      ...frame, tag, denoised: this.denoise, toneMapMs: performance.now() - started,
    });
    this.held = { sequence: frame.sequence, frame, message };
    this.emit('frame', message);
  }

  // The last edit of the page that a frame of this generation surely shows.
  tagShownBy(generation) {
    let index = this.shown.length - 1;
    while (index > 0 && this.shown[index].generation > generation) index--;
    this.shown.splice(0, index);  // later frames show these or newer
    return this.shown[0]?.tag ?? 0;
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
