// Builds a binary glTF by hand: geometry from three.js, images as given, the JSON and the
// buffer as the two chunks of a .glb file.
import { writeFileSync } from 'node:fs';

const FLOAT = 5126;
const UNSIGNED_INT = 5125;

export class GlbBuilder {
  constructor() {
    this.chunks = [];
    this.bufferViews = [];
    this.accessors = [];
    this.images = [];
    this.byteLength = 0;
  }

  view(bytes) {
    this.chunks.push(bytes);
    this.bufferViews.push({ buffer: 0, byteOffset: this.byteLength, byteLength: bytes.length });
    this.byteLength += bytes.length;
    // Every view starts on a multiple of 4, as accessors of floats need.
    const pad = (4 - (bytes.length % 4)) % 4;
    if (pad) {
      this.chunks.push(Buffer.alloc(pad));
      this.byteLength += pad;
    }
    return this.bufferViews.length - 1;
  }

  // One accessor over its own buffer view; positions carry the bounds glTF asks for.
  accessor(array, type, withBounds = false) {
    const view = this.view(Buffer.from(array.buffer, array.byteOffset, array.byteLength));
    const size = { SCALAR: 1, VEC2: 2, VEC3: 3 }[type];
    const entry = {
      bufferView: view,
      componentType: array instanceof Float32Array ? FLOAT : UNSIGNED_INT,
      count: array.length / size,
      type,
    };
    if (withBounds) {
      entry.min = [0, 1, 2].map((c) => Math.min(...array.filter((_, i) => i % 3 === c)));
      entry.max = [0, 1, 2].map((c) => Math.max(...array.filter((_, i) => i % 3 === c)));
    }
    this.accessors.push(entry);
    return this.accessors.length - 1;
  }

  mesh(geometry, material) {
    const { position, normal, uv } = geometry.attributes;
    return {
      primitives: [{
        attributes: {
          POSITION: this.accessor(position.array, 'VEC3', true),
          NORMAL: this.accessor(normal.array, 'VEC3'),
          TEXCOORD_0: this.accessor(uv.array, 'VEC2'),
        },
        indices: this.accessor(Uint32Array.from(geometry.index.array), 'SCALAR'),
        material,
      }],
    };
  }

  // An image stored in the buffer; returns its index.
  image(bytes, mimeType) {
    this.images.push({ bufferView: this.view(bytes), mimeType });
    return this.images.length - 1;
  }

  // `gltf` without accessors, buffer views, images and buffers: those are added here.
  write(url, gltf) {
    const whole = { ...gltf, accessors: this.accessors, bufferViews: this.bufferViews, buffers: [{ byteLength: this.byteLength }] };
    if (this.images.length > 0) whole.images = this.images;
    const json = glbChunk(0x4e4f534a, Buffer.from(JSON.stringify(whole)), 0x20);
    const bin = glbChunk(0x004e4942, Buffer.concat(this.chunks), 0);
    const header = Buffer.alloc(12);
    header.writeUInt32LE(0x46546c67, 0);  // glTF
    header.writeUInt32LE(2, 4);
    header.writeUInt32LE(12 + json.length + bin.length, 8);
    writeFileSync(url, Buffer.concat([header, json, bin]));
  }
}

// A chunk: its length, its type, the bytes padded to 4.
function glbChunk(type, bytes, pad) {
  const padded = Buffer.alloc(Math.ceil(bytes.length / 4) * 4, pad);
  bytes.copy(padded);
  const head = Buffer.alloc(8);
  head.writeUInt32LE(padded.length, 0);
  head.writeUInt32LE(type, 4);
  return Buffer.concat([head, padded]);
}
