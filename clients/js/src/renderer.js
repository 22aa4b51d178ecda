// The host library's front: a quorrin process fed from a three.js scene, with its frames as a
// DataTexture and acknowledged when the caller has shown them.
import { EventEmitter } from 'node:events';

import * as THREE from 'three';

import { FrameLedger } from './frame-ledger.js';
import { halvesToFloats } from './half.js';
import * as messages from './messages.js';
import { QuorrinError, QuorrinProcess } from './process.js';
import { Recorder } from './recorder.js';
import { checkSize, SceneSync } from './scene-sync.js';
import { Kind } from './wire.js';

// A sync that leaves this much unwritten is reported as an upload, in steps this far apart.
const UPLOAD_REPORTED = 1 << 20;
const UPLOAD_STEP_MS = 100;

// One frame: header fields, the pixels as IEEE halves (RGBA, straight colour, rows from the
// top), the generation of edits it surely shows, whether that is the newest (`exact`) and the
// samples of a finished picture.
class Frame {
  #renderer;

  constructor(fields, { generation, exact, target, renderer }) {
    Object.assign(this, fields);
    this.generation = generation;
    this.exact = exact;
    this.target = target;
    this.acknowledged = false;
    this.#renderer = renderer;
  }

  // Tells quorrin that the frame has been taken; the next one follows only after this.
  acknowledge() {
    if (this.acknowledged) return;
    this.acknowledged = true;
    this.#renderer.acknowledgeFrame(this);
  }

  // The pixels as floats, rows from the top.
  toFloat32() {
    return halvesToFloats(this.pixels);
  }
}

// Events: 'ready' (description), 'frame' (Frame), 'progress' ({ phase, ... }), 'complete'
// (the finished Frame of the newest scene), 'warning' (text, once per feature), 'error'
// (QuorrinError, only when someone listens), 'exit' (status).
export class QuorrinRenderer extends EventEmitter {
  constructor({ binary, args = [], denoise = false, settings = {}, seenRectLights = false, onWarning } = {}) {
    super();
    this.width = null;
    this.height = null;
    this.settings = { ...messages.DEFAULT_SETTINGS, ...settings };
    this.texture = null;
    this.latest = null;       // the last frame received
    this.recorder = null;
    this.recording = null;
    this.scene = null;        // what the last setScene sent, for restart()
    this.camera = null;
    this.launch = { binary, args: denoise ? [...args, '--denoise'] : args, seenRectLights };
    this.report = (text) => {
      if (onWarning) onWarning(text);
      else if (this.listenerCount('warning') === 0) console.warn(`quorrin: ${text}`);
      this.emit('warning', text);
    };
    this.start();
  }

  // A new quorrin process with an empty scene.
  start() {
    const process = new QuorrinProcess({ binary: this.launch.binary, args: this.launch.args });
    this.process = process;
    this.sync = new SceneSync({ send: (kind, payload) => process.send(kind, payload), warn: this.report, seenRectLights: this.launch.seenRectLights });
    this.ledger = new FrameLedger();
    this.target = Math.max(1, this.settings.samples);
    this.latest = null;
    this.framesSeen = false;
    this.completed = 0;       // the generation whose finished frame was reported
    this.upload = null;       // { from, to, reported }: the bytes of a large sync being written
    this.awaiting = null;     // the bytes to be written before quorrin can begin; 'reported'
    this.ready = process.ready;
    this.closed = process.closed;
    this.ready.then((description) => this.emit('ready', description), () => {});
    this.closed.catch((error) => {
      if (process === this.process && this.listenerCount('error') > 0) this.emit('error', error);
    });
    process.on('exit', (status) => this.emit('exit', status));
    process.on('frame', (fields) => {
      if (process === this.process) this.receive(fields);
    });
    process.on('written', (written, sent) => this.uploaded(written, sent));
    process.send(Kind.HELLO, messages.hello());
  }

  // Edits that surely show in frames: the count of syncs that sent something.
  get generation() {
    return this.ledger.generation;
  }

  setSize(width, height) {
    checkSize(width, height);
    this.width = width;
    this.height = height;
  }

  setSettings(settings) {
    Object.assign(this.settings, settings);
  }

  // Sends the scene as seen by the camera: everything the first time, then what changed.
  // Returns the messages sent, as { kind, id } records.
  setScene(scene, camera) {
    const view = this.view();
    this.scene = scene;
    this.camera = camera;
    const sent = this.sync.update(scene, camera, view);
    this.recording?.update(scene, camera, view);
    return this.sent(sent);
  }

  // Only the camera (and the view size): what a camera drag costs.
  updateCamera(camera = this.camera) {
    const view = this.view();
    this.camera = camera;
    const sent = this.sync.updateCamera(camera, view);
    this.recording?.updateCamera(camera, view);
    return this.sent(sent);
  }

  // Only the placements of these objects (every placed object when none are given) as the last
  // setScene found them: moved, turned or scaled objects, instance matrices.
  updateTransforms(objects) {
    this.alive();
    this.recording?.updateTransforms(objects);
    return this.sent(this.sync.updateTransforms(objects));
  }

  // Only these materials (every placed one when none are given), with their new textures.
  updateMaterials(materials) {
    this.alive();
    this.recording?.updateMaterials(materials);
    return this.sent(this.sync.updateMaterials(materials));
  }

  // Only the lights the last setScene found, with their new colours, intensities and places.
  updateLights() {
    this.alive();
    this.recording?.updateLights();
    return this.sent(this.sync.updateLights());
  }

  // Only the sky of the last setScene's scene.
  updateEnvironment() {
    this.alive();
    this.recording?.updateEnvironment(this.settings);
    return this.sent(this.sync.updateEnvironment(this.settings));
  }

  // Starts quorrin again after it ended, and sends it the last scene whole. Resolves with the
  // adapter's description.
  restart() {
    if (this.process.status === null && !this.process.failure) this.process.kill();
    this.start();
    if (this.scene && this.camera) this.setScene(this.scene, this.camera);
    return this.ready;
  }

  view() {
    this.alive();
    if (this.width === null) throw new Error('setSize(width, height) must come before the scene: it is the size of the picture quorrin renders');
    return { width: this.width, height: this.height, settings: this.settings };
  }

  // Throws, instead of sending into nothing, once quorrin has ended.
  alive() {
    const failure = this.process.failure;
    if (failure) {
      throw new QuorrinError(`quorrin is not running (${failure.message}): restart() starts it again with the scene`,
                             { status: failure.status, text: failure.text });
    }
  }

  sent(records) {
    if (records.length === 0) return records;
    this.ledger.edited();
    if (records.some((r) => r.kind === Kind.SETTINGS_FULL)) this.target = Math.max(1, this.settings.samples);
    const { sentBytes, writtenBytes } = this.process;
    if (sentBytes - writtenBytes >= UPLOAD_REPORTED && !this.upload) {
      this.upload = { from: writtenBytes, to: sentBytes, reported: 0 };
    } else if (this.upload) {
      this.upload.to = sentBytes;
    }
    if (!this.framesSeen && this.awaiting !== 'reported') this.awaiting = sentBytes;
    return records;
  }

  // quorrin's input took more bytes: the upload's progress, then the wait for the first frame.
  uploaded(written, sent) {
    const upload = this.upload;
    if (upload) {
      const now = Date.now();
      const done = written >= upload.to;
      if (done || now - upload.reported >= UPLOAD_STEP_MS) {
        upload.reported = now;
        this.emit('progress', { phase: 'uploading', bytes: Math.min(written, upload.to) - upload.from, total: upload.to - upload.from });
      }
      if (done) this.upload = null;
    }
    if (!this.framesSeen && typeof this.awaiting === 'number' && written >= this.awaiting && written === sent) {
      this.awaiting = 'reported';
      this.emit('progress', { phase: 'compiling' });
    }
  }

  receive(fields) {
    const { generation, exact } = this.ledger.received(fields);
    const frame = new Frame(fields, { generation, exact, target: this.target, renderer: this });
    // A finished picture that may show an older scene is the last frame quorrin would send:
    // the same settings again restart the picture so that the newest scene follows.
    const settings = this.sync.lastSent(Kind.SETTINGS_FULL);
    if (!exact && frame.samples >= frame.target && settings) {
      this.process.send(Kind.SETTINGS_FULL, settings);
      this.ledger.restarting();
    }
    this.framesSeen = true;
    const first = this.latest === null || this.latest.generation !== generation || this.latest.samples === 0;
    this.latest = frame;
    this.updateTexture(frame);
    const phase = frame.samples === 0 ? 'preview' : first ? 'first-sample' : 'sampling';
    this.emit('progress', { phase, samples: frame.samples, target: frame.target, generation, exact });
    this.emit('frame', frame);
    if (exact && frame.samples >= frame.target && this.completed !== generation) {
      this.completed = generation;
      this.emit('complete', frame);
    }
  }

  acknowledgeFrame(frame) {
    if (frame !== this.latest) return;  // quorrin counts only the newest frame's answer
    this.ledger.acknowledging();
    this.process.acknowledge(frame.sequence);
  }

  // The frame as a DataTexture of halves, row 0 at the bottom as three.js samples it.
  updateTexture(frame) {
    const { width, height, pixels } = frame;
    if (!this.texture || this.texture.image.width !== width || this.texture.image.height !== height) {
      this.texture?.dispose();
      this.texture = new THREE.DataTexture(new Uint16Array(width * height * 4), width, height,
                                           THREE.RGBAFormat, THREE.HalfFloatType);
      this.texture.colorSpace = THREE.LinearSRGBColorSpace;
    }
    const data = this.texture.image.data;
    const row = width * 4;
    for (let y = 0; y < height; y++) data.set(pixels.subarray(y * row, (y + 1) * row), (height - 1 - y) * row);
    this.texture.needsUpdate = true;
  }

  // The next frame of the current scene with at least `samples` samples (the finished picture
  // by default), acknowledging every frame on the way, this one included.
  frame({ samples = this.settings.samples } = {}) {
    return new Promise((resolve, reject) => {
      const onFrame = (frame) => {
        frame.acknowledge();
        if (!frame.exact || frame.samples < Math.min(samples, frame.target)) return;
        this.off('frame', onFrame);
        resolve(frame);
      };
      this.on('frame', onFrame);
      this.closed.then(() => reject(new Error('quorrin ended before the frame')), reject);
    });
  }

  // Records the scene to `path` for `quorrin --render`: the whole scene at the next setScene,
  // then what changes, as the live process gets it.
  record(path) {
    this.stopRecording();
    this.recorder = new Recorder(path);
    this.recording = new SceneSync({ send: this.recorder.send, warn: () => {}, seenRectLights: this.sync.seenRectLights });
    return this.recorder;
  }

  stopRecording() {
    if (!this.recorder) return;
    this.recorder.close();
    this.recorder = null;
    this.recording = null;
  }

  // Sends a message as it is, past the scene sync: the low-level way in.
  send(kind, payload) {
    this.process.send(kind, payload);
  }

  async close() {
    this.stopRecording();
    return this.process.close();
  }
}
