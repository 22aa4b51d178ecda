// glTF files in Node through three.js's GLTFLoader. The loader reads images through the
// browser (an <img> or createImageBitmap) and external files through fetch; here PNG and JPEG
// images are decoded by pngjs and jpeg-js into DataTextures and files are read from disk.
// Images in other formats (WebP, KTX2/Basis) are left out with a warning: the material shows
// its factors alone, or the fallback image the file may carry.
import { readFile } from 'node:fs/promises';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import jpeg from 'jpeg-js';
import pngjs from 'pngjs';
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

const SIGNATURES = [
  ['image/png', [0x89, 0x50, 0x4e, 0x47]],
  ['image/jpeg', [0xff, 0xd8, 0xff]],
  ['image/ktx2', [0xab, 0x4b, 0x54, 0x58, 0x20, 0x32, 0x30]],
];

function sniff(bytes, declared) {
  for (const [type, magic] of SIGNATURES) if (magic.every((b, i) => bytes[i] === b)) return type;
  if (bytes.length > 12 && Buffer.from(bytes.subarray(8, 12)).toString('latin1') === 'WEBP') return 'image/webp';
  return declared ?? 'an unknown format';
}

// The bytes behind a glTF uri: a data: uri, or a file beside the glTF file.
async function readUri(uri, base) {
  if (uri.startsWith('data:')) {
    const comma = uri.indexOf(',');
    const meta = uri.slice(5, comma);
    const body = uri.slice(comma + 1);
    return new Uint8Array(meta.endsWith(';base64') ? Buffer.from(body, 'base64') : Buffer.from(decodeURIComponent(body), 'latin1'));
  }
  const path = base.startsWith('file:') ? fileURLToPath(new URL(uri, base)) : resolve(base, decodeURIComponent(uri));
  return new Uint8Array(await readFile(path));
}

// RGBA bytes of a PNG or JPEG as a DataTexture (the loader then sets its wraps and colour space).
export function decodeImage(bytes, declaredType) {
  const type = sniff(bytes, declaredType);
  let image;
  if (type === 'image/png') image = pngjs.PNG.sync.read(Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length));
  else if (type === 'image/jpeg') image = jpeg.decode(bytes, { useTArray: true, formatAsRGBA: true });
  else throw new Error(`${type} images are not decoded in Node (PNG and JPEG are)`);
  const texture = new THREE.DataTexture(new Uint8Array(image.data.buffer, image.data.byteOffset, image.data.length), image.width, image.height);
  texture.userData.mimeType = type;
  texture.needsUpdate = true;
  return texture;
}

// Sets a GLTFLoader up for Node: its images are decoded here and its files read from disk.
// `warn(text)` hears about each image left out.
export function useNodeFiles(loader, { warn = (text) => console.warn(`quorrin: ${text}`) } = {}) {
  loader.register((parser) => {
    const base = parser.options.path ?? '';
    parser.loadImageSource = function loadImageSource(index) {
      if (this.sourceCache[index] === undefined) {
        const source = this.json.images[index];
        const bytes = source.bufferView !== undefined
          ? this.getDependency('bufferView', source.bufferView).then((view) => new Uint8Array(view))
          : readUri(source.uri, base);
        this.sourceCache[index] = bytes.then((b) => decodeImage(b, source.mimeType)).catch((error) => {
          warn(`glTF image ${source.name ?? source.uri?.slice(0, 40) ?? index} is left out: ${error.message}`);
          throw error;
        });
        return this.sourceCache[index];
      }
      return this.sourceCache[index].then((texture) => texture.clone());
    };
    const loadBuffer = parser.loadBuffer.bind(parser);
    parser.loadBuffer = function loadBufferFromDisk(index) {
      const { uri } = this.json.buffers[index];
      return uri === undefined ? loadBuffer(index) : readUri(uri, base).then((b) => b.buffer.slice(b.byteOffset, b.byteOffset + b.length));
    };
    if (parser.json.extensionsUsed?.includes('KHR_texture_basisu') && !parser.options.ktx2Loader) {
      warn('KTX2/Basis textures are not decoded in Node: their fallback images are used where the file has them');
    }
    return { name: 'quorrin_node_files' };
  });
  return loader;
}

// Loads a .glb or .gltf file in Node; resolves with GLTFLoader's result ({ scene, cameras, … }).
export async function loadGltf(path, { warn, loader = new GLTFLoader() } = {}) {
  const bytes = await readFile(path);
  useNodeFiles(loader, { warn });
  return loader.parseAsync(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length), `${dirname(resolve(path))}/`);
}
