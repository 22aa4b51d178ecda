// Which scene each frame surely shows. Scene edits are counted as generations. quorrin reads
// messages in the order they were sent and sends frame n + 1 only after reading the
// acknowledgement of frame n, so frame n + 1 shows at least every edit sent before that
// acknowledgement. Edits sent after it may or may not be in frame n + 1; frame n + 2 has them
// all. One more fact narrows this down without sending anything: an unrestarted picture only
// gains samples from frame to frame, while the first frame after a restart has at most one.
export class FrameLedger {
  constructor() {
    this.generation = 0;    // edits sent so far
    this.acknowledged = 0;  // the generation when the last acknowledgement was sent
    this.latest = null;     // { sequence, samples, generation, exact } of the last frame
    this.restarted = false; // a restart was sent while the latest frame was held
  }

  // An edit was sent. The first one is the whole scene: no frame can come before it.
  edited() {
    this.generation += 1;
    if (this.generation === 1) this.acknowledged = 1;
  }

  // The acknowledgement of the latest frame is being sent.
  acknowledging() {
    this.acknowledged = this.generation;
  }

  // A restart without an edit (the same settings again) was sent while the latest frame is
  // held: the next frame's few samples may come from it.
  restarting() {
    this.restarted = true;
  }

  // The generation a new frame surely shows, and whether that is the newest (`exact`).
  received({ sequence, samples }) {
    let shows = this.acknowledged;
    const previous = this.latest;
    // Edits after the acknowledgement, and the frame is a fresh picture that followed a frame
    // which showed everything up to it: a restart came after the acknowledgement, so at least
    // the first edit after it is in.
    if (shows < this.generation && previous && previous.exact && previous.generation === shows &&
        previous.samples >= 1 && samples <= 1 && !this.restarted) {
      shows += 1;
    }
    this.latest = { sequence, samples, generation: shows, exact: shows === this.generation };
    this.restarted = false;
    return this.latest;
  }
}
