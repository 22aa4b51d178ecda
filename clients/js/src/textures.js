// three.js textures in the three formats quorrin takes: 8-bit sRGB, 8-bit linear, 32-bit float,
// always four channels, row 0 being what three.js samples at v = 0.
import * as THREE from 'three';

import { halvesToFloats } from './half.js';
import { TextureFormat } from './messages.js';

const MAX_SIDE = 16384;
const CHANNELS = new Map([[THREE.RGBAFormat, 4], [THREE.RGFormat, 2], [THREE.RedFormat, 1]]);

// What changes the bytes quorrin gets for a texture.
export function textureSignature(texture) {
  return `${texture.version}:${texture.source?.version}:${texture.flipY}:${texture.colorSpace}:${texture.type}:${texture.format}`;
}

function pixelsOf(image) {
  if (image?.data && image.width && image.height) return image;
  // A browser image: drawn to a canvas to read its pixels.
  if (image && typeof OffscreenCanvas !== 'undefined' && image.width && image.height) {
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    const { data } = context.getImageData(0, 0, image.width, image.height);
    return { data, width: image.width, height: image.height, fromCanvas: true };
  }
  return null;
}

// Four channels from `channels`; missing ones read as three.js's shaders would (0, alpha 1).
function widen(source, count, channels, one, Target) {
  const texels = new Target(count * 4);
  for (let i = 0; i < count; i++) {
    for (let c = 0; c < 4; c++) {
      texels[4 * i + c] = c < channels ? source[channels * i + c] : c === 3 ? one : 0;
    }
  }
  return texels;
}

function flipRows(texels, width, height) {
  const row = texels.length / height;
  const flipped = new texels.constructor(texels.length);
  for (let y = 0; y < height; y++) flipped.set(texels.subarray(y * row, (y + 1) * row), (height - 1 - y) * row);
  return flipped;
}

// The texture message's fields, or a reason why quorrin cannot take the texture.
export function convertTexture(texture) {
  if (texture.isCubeTexture) return { reason: 'cube textures are not supported' };
  if (texture.isCompressedTexture) return { reason: 'compressed textures are not supported' };
  const image = pixelsOf(texture.image);
  if (!image) return { reason: 'a texture without readable pixels is not supported' };
  const { width, height } = image;
  if (width > MAX_SIDE || height > MAX_SIDE) return { reason: `textures larger than ${MAX_SIDE} texels a side are not supported` };
  const channels = image.fromCanvas ? 4 : CHANNELS.get(texture.format);
  if (!channels) return { reason: 'texture formats other than RGBA, RG and red are not supported' };
  const count = width * height;
  let texels;
  let format;
  if (image.fromCanvas || texture.type === THREE.UnsignedByteType) {
    texels = widen(image.data, count, channels, 255, Uint8Array);
    format = texture.colorSpace === THREE.SRGBColorSpace ? TextureFormat.SRGB8 : TextureFormat.LINEAR8;
  } else if (texture.type === THREE.FloatType) {
    texels = widen(image.data, count, channels, 1, Float32Array);
    format = TextureFormat.FLOAT32;
  } else if (texture.type === THREE.HalfFloatType) {
    texels = widen(halvesToFloats(image.data), count, channels, 1, Float32Array);
    format = TextureFormat.FLOAT32;
  } else {
    return { reason: 'texture data types other than 8-bit, half and float are not supported' };
  }
  // three.js turns the rows over on upload when flipY is set, so the last row lands at v = 0.
  if (texture.flipY) texels = flipRows(texels, width, height);
  return { width, height, format, texels };
}
