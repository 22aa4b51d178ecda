// Loads a binary or self-contained glTF in Node with three.js's GLTFLoader. Node has no image
// decoding of its own, so PNG and JPEG images (in buffer views or data URIs) are decoded here
// into DataTextures, with the sampler's wraps; an image that cannot be decoded is left out with a
// warning, as the browser would leave it out.
import jpeg from 'jpeg-js';
import { PNG } from 'pngjs';
import * as THREE from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';

const WRAPS = { 33071: THREE.ClampToEdgeWrapping, 33648: THREE.MirroredRepeatWrapping, 10497: THREE.RepeatWrapping };

function decode(bytes) {
  if (bytes[0] === 0x89 && bytes[1] === 0x50) {
    const png = PNG.sync.read(Buffer.from(bytes.buffer, bytes.byteOffset, bytes.length));
    return { width: png.width, height: png.height, data: new Uint8Array(png.data.buffer, png.data.byteOffset, png.data.length) };
  }
  if (bytes[0] === 0xff && bytes[1] === 0xd8) return jpeg.decode(bytes, { useTArray: true, formatAsRGBA: true });
  throw new Error('neither PNG nor JPEG');
}

class NodeImages {
  constructor(parser, warn) {
    this.name = 'node_images';
    this.parser = parser;
    this.warn = warn;
  }

  loadTexture(textureIndex) {
    const { json } = this.parser;
    const definition = json.textures[textureIndex];
    const source = json.images?.[definition.source];
    if (!source) return null;  // only in an extension (WebP, KTX2): not decoded here
    return this.texture(definition, source).catch((error) => {
      this.warn(`image ${source.name ?? definition.source} left out: ${error.message}`);
      return null;
    });
  }

  async texture(definition, source) {
    let bytes;
    if (source.bufferView !== undefined) {
      bytes = new Uint8Array(await this.parser.getDependency('bufferView', source.bufferView));
    } else if (source.uri?.startsWith('data:')) {
      bytes = new Uint8Array(await (await fetch(source.uri)).arrayBuffer());
    } else {
      throw new Error(`external file ${source.uri} (open a .glb or a self-contained .gltf)`);
    }
    const { width, height, data } = decode(bytes);
    const texture = new THREE.DataTexture(data, width, height, THREE.RGBAFormat, THREE.UnsignedByteType);
    const sampler = this.parser.json.samplers?.[definition.sampler] ?? {};
    texture.wrapS = WRAPS[sampler.wrapS] ?? THREE.RepeatWrapping;
    texture.wrapT = WRAPS[sampler.wrapT] ?? THREE.RepeatWrapping;
    texture.name = definition.name ?? source.name ?? '';
    texture.flipY = false;
    texture.needsUpdate = true;
    return texture;
  }
}

// Resolves with the loader's result ({ scene, ... }); `bytes` is a Buffer or an ArrayBuffer.
export function loadGltf(bytes, warn = (text) => console.warn(text)) {
  const buffer = bytes instanceof ArrayBuffer ? bytes : bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length);
  const loader = new GLTFLoader().register((parser) => new NodeImages(parser, warn));
  return new Promise((resolve, reject) => loader.parse(buffer, '', resolve, reject));
}
