// quorrin as a child process: messages to its standard input, Ready, frames and its error
// message from its standard output, and its exit status.
import { spawn } from 'node:child_process';
import { EventEmitter } from 'node:events';

import { findBinary } from './binary.js';
import * as messages from './messages.js';
import { Kind, MessageSplitter, parseFrame, readText } from './wire.js';

// quorrin's own error text (kind 103) when it sent one, and the exit status.
export class QuorrinError extends Error {
  constructor(message, { status = null, text = null } = {}) {
    super(message);
    this.name = 'QuorrinError';
    this.status = status;
    this.text = text;
  }
}

// A promise whose rejection counts as handled until someone awaits it.
function settled() {
  let resolve;
  let reject;
  const promise = new Promise((yes, no) => {
    resolve = yes;
    reject = no;
  });
  promise.catch(() => {});
  return { promise, resolve, reject };
}

// Events: 'frame' (frame), 'message' (kind, payload) for every outbound message, 'written'
// (bytes written, bytes sent) as quorrin's input takes what was sent, 'exit' (status).
export class QuorrinProcess extends EventEmitter {
  constructor({ binary = findBinary(), args = [], env = process.env } = {}) {
    super();
    this.errorText = null;
    this.stderr = '';
    this.status = null;
    this.failure = null;  // the QuorrinError once quorrin has ended or failed to start
    this.sentBytes = 0;
    this.writtenBytes = 0;
    const ready = settled();
    const closed = settled();
    // Resolves with the adapter's description.
    this.ready = ready.promise;
    // Resolves with 0; rejects with a QuorrinError for any other status or a failed start.
    this.closed = closed.promise;

    this.child = spawn(binary, args, { env, stdio: ['pipe', 'pipe', 'pipe'] });
    // A write after quorrin has gone fails with EPIPE; its exit reports why.
    this.child.stdin.on('error', () => {});
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (text) => {
      this.stderr = (this.stderr + text).slice(-8192);
    });
    const splitter = new MessageSplitter();
    this.child.stdout.on('data', (chunk) => splitter.push(chunk, (kind, payload) => this.receive(kind, payload, ready)));
    this.child.on('error', (error) => {
      const failure = new QuorrinError(`cannot start ${binary}: ${error.message}`);
      this.failure = failure;
      ready.reject(failure);
      closed.reject(failure);
    });
    this.child.on('close', (status, signal) => {
      this.status = status;
      if (status === 0) {
        this.failure = new QuorrinError('quorrin has ended', { status });
        this.emit('exit', status);
        ready.reject(new QuorrinError('quorrin ended before it was ready', { status }));
        closed.resolve(0);
        return;
      }
      const why = this.errorText ?? (signal ? `killed by ${signal}` : this.stderr.trim().split('\n').pop() ?? '');
      const failure = new QuorrinError(`quorrin exited with status ${status}: ${why}`, { status, text: this.errorText });
      this.failure = failure;
      this.emit('exit', status);
      ready.reject(failure);
      closed.reject(failure);
    });
  }

  receive(kind, payload, ready) {
    this.emit('message', kind, payload);
    if (kind === Kind.READY) {
      ready.resolve(readText(payload, 4));
    } else if (kind === Kind.ERROR) {
      this.errorText = readText(payload, 0);
    } else if (kind === Kind.FRAME) {
      this.emit('frame', parseFrame(payload));
    }
  }

  // Sends one message as it is: the low-level way in, for any kind and payload. The payload is
  // written as it is, not copied behind its header.
  send(kind, payload = new Uint8Array(0)) {
    if (!this.child.stdin.writable) return;
    const header = new Uint8Array(5);
    new DataView(header.buffer).setUint32(0, payload.length + 1, true);
    header[4] = kind;
    const size = header.length + payload.length;
    this.sentBytes += size;
    const written = () => {
      this.writtenBytes += size;
      this.emit('written', this.writtenBytes, this.sentBytes);
    };
    if (payload.length === 0) {
      this.child.stdin.write(header, written);
    } else {
      this.child.stdin.write(header);
      this.child.stdin.write(payload, written);
    }
  }

  acknowledge(sequence) {
    this.send(Kind.FRAME_ACK, messages.frameAck(sequence));
  }

  // Asks quorrin to quit, closes its input and waits for its exit; rejects as `closed` does.
  async close() {
    if (this.status === null && this.child.stdin.writable) {
      this.send(Kind.QUIT);
      this.child.stdin.end();
    }
    return this.closed;
  }

  // Ends the process at once.
  kill() {
    this.child.kill('SIGKILL');
  }
}
