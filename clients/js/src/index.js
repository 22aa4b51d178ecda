export { QuorrinRenderer } from './renderer.js';
export { QuorrinError, QuorrinProcess } from './process.js';
export { SceneSync } from './scene-sync.js';
export { Recorder } from './recorder.js';
export { halvesToFloats } from './half.js';
export { Kind, frameMessage, MessageSplitter, parseFrame } from './wire.js';
export { toneMap, threeToneMapping } from './tone-map.js';
export { encodeExr, encodePng, writePicture } from './picture-files.js';
export { findBinary } from './binary.js';
export { decodeImage, loadGltf, useNodeFiles } from './gltf-node.js';
export * as messages from './messages.js';

import { Recorder } from './recorder.js';
import { SceneSync } from './scene-sync.js';

// Writes a scene to a file for `quorrin --render`, without starting quorrin.
export function recordScene(path, scene, camera, { width, height, settings = {}, onWarning = (t) => console.warn(`quorrin: ${t}`) }) {
  const recorder = new Recorder(path);
  try {
    new SceneSync({ send: recorder.send, warn: onWarning }).update(scene, camera, { width, height, settings });
  } finally {
    recorder.close();
  }
}
