// The host library's front: a quorrin process fed from a three.js scene, with its frames as a
// DataTexture and acknowledged when the caller has shown them.
import { EventEmitter } from 'node:events';

import * as THREE from 'three';

import { halvesToFloats } from './half.js';
import * as messages from './messages.js';
import { QuorrinProcess } from './process.js';
import { Recorder } from './recorder.js';
import { SceneSync } from './scene-sync.js';
import { Kind } from './wire.js';

// One frame: header fields, the pixels as IEEE halves (RGBA, straight colour, rows from the
// top), the sync generation whose scene it surely shows and the samples of a finished picture.
class Frame {
  #process;

  constructor(fields, { generation, target, process }) {
    Object.assign(this, fields);
    this.generation = generation;
    this.target = target;
    this.acknowledged = false;
    this.#process = process;
  }

  // Tells quorrin that the frame has been taken; the next one follows only after this.
  acknowledge() {
    this.acknowledged = true;
    this.#process.acknowledge(this.sequence);
  }

  // The pixels as floats, rows from the top.
  toFloat32() {
    return halvesToFloats(this.pixels);
  }
}

// Events: 'ready' (description), 'frame' (Frame), 'warning' (text, once per feature),
// 'error' (QuorrinError, only when someone listens), 'exit' (status).
export class QuorrinRenderer extends EventEmitter {
  constructor({ binary, args = [], settings = {}, seenRectLights = false, onWarning } = {}) {
    super();
    this.width = 1;
    this.height = 1;
    this.settings = { ...messages.DEFAULT_SETTINGS, ...settings };
    this.texture = null;
    this.generation = 0;      // syncs that sent something
    this.shownGeneration = 0; // the generation later frames surely show
    this.unsure = null;       // the sequence of a frame that may show either
    this.latest = null;       // the last frame received
    this.recorder = null;

    this.process = new QuorrinProcess({ binary, args });
    this.sync = new SceneSync({
      send: (kind, payload) => this.process.send(kind, payload),
      warn: (text) => {
        if (onWarning) onWarning(text);
        else if (this.listenerCount('warning') === 0) console.warn(`quorrin: ${text}`);
        this.emit('warning', text);
      },
      seenRectLights,
    });
    this.ready = this.process.ready;
    this.closed = this.process.closed;
    this.ready.then((description) => this.emit('ready', description), () => {});
    this.closed.catch((error) => {
      if (this.listenerCount('error') > 0) this.emit('error', error);
    });
    this.process.on('exit', (status) => this.emit('exit', status));
    this.process.on('frame', (fields) => this.receive(fields));
    this.process.send(Kind.HELLO, messages.hello());
  }

  setSize(width, height) {
    this.width = width;
    this.height = height;
  }

  setSettings(settings) {
    Object.assign(this.settings, settings);
  }

  // Sends the scene as seen by the camera: everything the first time, then what changed.
  // Returns the messages sent, as { kind, id } records.
  setScene(scene, camera) {
    const frameOut = this.latest !== null && !this.latest.acknowledged;
    const finished = this.latest !== null && this.latest.samples >= this.latest.target;
    const view = { width: this.width, height: this.height, settings: this.settings };
    const sent = this.sync.update(scene, camera, view);
    this.recording?.update(scene, camera, view);
    if (sent.length === 0) return sent;
    this.generation += 1;
    if (frameOut || finished || this.generation === 1) {
      // quorrin sends nothing until that frame is acknowledged, after these messages.
      this.shownGeneration = this.generation;
      this.unsure = null;
    } else {
      // A frame may be on its way that was sent before quorrin read these messages.
      this.unsure ??= (this.latest?.sequence ?? 0) + 1;
    }
    return sent;
  }

  receive(fields) {
    const frame = new Frame(fields, { generation: this.shownGeneration, target: this.settings.samples, process: this.process });
    if (frame.sequence === this.unsure) {
      // Shown as the older scene; the settings again restart the picture, so every later
      // frame shows the newest scene.
      this.unsure = null;
      this.sync.forget(Kind.SETTINGS_FULL);
      this.process.send(Kind.SETTINGS_FULL, messages.settings(this.settings));
      this.shownGeneration = this.generation;
    }
    this.latest = frame;
    this.updateTexture(frame);
    this.emit('frame', frame);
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
        if (frame.generation !== this.generation || frame.samples < Math.min(samples, this.settings.samples)) return;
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
