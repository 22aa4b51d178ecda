// Writes the scene messages a host sends, framed as on quorrin's standard input, to a file
// that `quorrin --render FILE` replays.
import { closeSync, openSync, writeSync } from 'node:fs';

import { frameMessage, Kind } from './wire.js';

// Acknowledgements and quit steer a live conversation; a replay has no use for them.
const NOT_RECORDED = new Set([Kind.FRAME_ACK, Kind.QUIT]);

export class Recorder {
  constructor(path) {
    this.path = path;
    this.fd = openSync(path, 'w');
    this.send = this.send.bind(this);
  }

  send(kind, payload) {
    if (this.fd === null || NOT_RECORDED.has(kind)) return;
    writeSync(this.fd, frameMessage(kind, payload));
  }

  close() {
    if (this.fd === null) return;
    closeSync(this.fd);
    this.fd = null;
  }
}
