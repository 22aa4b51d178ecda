// The framing both ways: a u32 length (kind byte plus payload), the kind byte, the payload.
// Every value is little-endian, unaligned and unpadded.

export const Kind = Object.freeze({
  HELLO: 1,
  MESH: 2,
  REMOVE_MESH: 3,
  MATERIAL: 4,
  REMOVE_MATERIAL: 5,
  TEXTURE: 6,
  REMOVE_TEXTURE: 7,
  INSTANCES: 8,
  LIGHTS: 9,
  CAMERA: 10,
  ENVIRONMENT: 11,
  VIEW: 12,
  SETTINGS: 13,
  FRAME_ACK: 14,
  QUIT: 15,
  MATERIAL_FULL: 16,
  LIGHTS_FULL: 17,
  SETTINGS_FULL: 18,
  MESH_COLOURED: 19,
  LENS: 20,
  READY: 101,
  FRAME: 102,
  ERROR: 103,
});

// The largest inbound message quorrin reads: length field value, kind byte included.
export const MAX_MESSAGE = 0x40000000;
export const FRAME_HEADER_BYTES = 23;

// Grows a payload field by field.
export class ByteWriter {
  constructor(capacity = 64) {
    this.buffer = new ArrayBuffer(capacity);
    this.view = new DataView(this.buffer);
    this.length = 0;
  }

  reserve(more) {
    if (this.length + more <= this.buffer.byteLength) return;
    let capacity = this.buffer.byteLength * 2;
    while (capacity < this.length + more) capacity *= 2;
    const grown = new ArrayBuffer(capacity);
    new Uint8Array(grown).set(new Uint8Array(this.buffer, 0, this.length));
    this.buffer = grown;
    this.view = new DataView(grown);
  }

  u8(value) {
    this.reserve(1);
    this.view.setUint8(this.length, value);
    this.length += 1;
    return this;
  }

  u32(value) {
    this.reserve(4);
    this.view.setUint32(this.length, value >>> 0, true);
    this.length += 4;
    return this;
  }

  f32(value) {
    this.reserve(4);
    this.view.setFloat32(this.length, value, true);
    this.length += 4;
    return this;
  }

  f32s(values) {
    this.reserve(4 * values.length);
    for (const value of values) {
      this.view.setFloat32(this.length, value, true);
      this.length += 4;
    }
    return this;
  }

  // Raw bytes of a typed array, as they lie in memory (little-endian on every host Node runs on).
  bytes(array) {
    const bytes = new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
    this.reserve(bytes.length);
    new Uint8Array(this.buffer, this.length, bytes.length).set(bytes);
    this.length += bytes.length;
    return this;
  }

  finish() {
    return new Uint8Array(this.buffer, 0, this.length);
  }

  // Starts over, keeping the memory: for bytes that are compared before they are kept.
  clear() {
    this.length = 0;
    return this;
  }
}

// One whole message: length, kind, payload.
export function frameMessage(kind, payload = new Uint8Array(0)) {
  const message = new Uint8Array(5 + payload.length);
  new DataView(message.buffer).setUint32(0, payload.length + 1, true);
  message[4] = kind;
  message.set(payload, 5);
  return message;
}

// Splits a byte stream into messages. Chunks may cut messages anywhere; a large message is
// gathered into one allocation of its announced size.
export class MessageSplitter {
  constructor() {
    this.head = Buffer.alloc(0);  // bytes of an unfinished length prefix
    this.body = null;             // the message being filled
    this.filled = 0;
  }

  // Calls `onMessage(kind, payload)` for every message that the chunk completes.
  push(chunk, onMessage) {
    let at = 0;
    while (at < chunk.length) {
      if (this.body === null) {
        const need = 4 - this.head.length;
        const take = Math.min(need, chunk.length - at);
        this.head = Buffer.concat([this.head, chunk.subarray(at, at + take)]);
        at += take;
        if (this.head.length < 4) return;
        const length = this.head.readUInt32LE(0);
        this.head = Buffer.alloc(0);
        if (length === 0) throw new Error('quorrin sent a message of length 0');
        this.body = Buffer.allocUnsafe(length);
        this.filled = 0;
      }
      const take = Math.min(this.body.length - this.filled, chunk.length - at);
      chunk.copy(this.body, this.filled, at, at + take);
      this.filled += take;
      at += take;
      if (this.filled === this.body.length) {
        const body = this.body;
        this.body = null;
        onMessage(body[0], body.subarray(1));
      }
    }
  }
}

// A u32 byte count and UTF-8 bytes.
export function readText(payload, offset) {
  const count = payload.readUInt32LE(offset);
  return payload.toString('utf8', offset + 4, offset + 4 + count);
}

// The header and pixels of a kind-102 payload. The pixels are copied into their own
// Uint16Array: four IEEE halves a texel (red, green, blue, alpha; straight colour), rows from
// the top of the picture.
export function parseFrame(payload) {
  const sequence = payload.readUInt32LE(0);
  const width = payload.readUInt32LE(4);
  const height = payload.readUInt32LE(8);
  const samples = payload.readUInt32LE(12);
  const msPerSample = payload.readFloatLE(16);
  const pixels = new Uint16Array(width * height * 4);
  payload.copy(Buffer.from(pixels.buffer), 0, FRAME_HEADER_BYTES, FRAME_HEADER_BYTES + pixels.byteLength);
  return { sequence, width, height, samples, msPerSample, pixels };
}
