// three.js textures in the three formats quorrin takes: 8-bit sRGB, 8-bit linear, 32-bit float,
// always four channels, row 0 being what three.js samples at v = 0.
import * as THREE from 'three';

import { halvesToFloats } from './half.js';
import { TextureFormat } from './messages.js';
import { MAX_MESSAGE } from './wire.js';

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

// Four channels from `channels`, averaged over blocks of `step` × `step` texels (1: as they
// are); missing channels read as three.js's shaders would (0, alpha 1).
function widen(source, width, height, channels, step, one, Target) {
  const w = Math.ceil(width / step);
  const h = Math.ceil(height / step);
  const texels = new Target(w * h * 4);
  if (step === 1) {
    for (let i = 0; i < w * h; i++) {
      for (let c = 0; c < 4; c++) texels[4 * i + c] = c < channels ? source[channels * i + c] : c === 3 ? one : 0;
    }
    return { texels, width: w, height: h };
  }
  const sum = new Float64Array(4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      sum.fill(0);
      let n = 0;
      for (let sy = y * step; sy < Math.min((y + 1) * step, height); sy++) {
        for (let sx = x * step; sx < Math.min((x + 1) * step, width); sx++) {
          const at = channels * (sy * width + sx);
          for (let c = 0; c < channels; c++) sum[c] += source[at + c];
          n += 1;
        }
      }
      const out = 4 * (y * w + x);
      for (let c = 0; c < 4; c++) texels[out + c] = c < channels ? sum[c] / n : c === 3 ? one : 0;
    }
  }
  return { texels, width: w, height: h };
}

function flipRows(texels, width, height) {
  const row = texels.length / height;
  const flipped = new texels.constructor(texels.length);
  for (let y = 0; y < height; y++) flipped.set(texels.subarray(y * row, (y + 1) * row), (height - 1 - y) * row);
  return flipped;
}

// The smallest power-of-two step that brings the texture within quorrin's side and message
// limits.
export function stepToFit(width, height, bytesPerTexel) {
  let step = 1;
  const fits = () => {
    const w = Math.ceil(width / step);
    const h = Math.ceil(height / step);
    return w <= MAX_SIDE && h <= MAX_SIDE && 14 + w * h * bytesPerTexel <= MAX_MESSAGE;
  };
  while (!fits()) step *= 2;
  return step;
}

// The texture message's fields (with a `note` when it had to be made smaller), or a reason why
// quorrin cannot take the texture.
export function convertTexture(texture) {
  if (texture.isCubeTexture) return { reason: 'cube textures are not supported' };
  if (texture.isCompressedTexture) return { reason: 'compressed textures are not supported' };
  const image = pixelsOf(texture.image);
  if (!image) return { reason: 'a texture without readable pixels is not supported' };
  const { width, height } = image;
  const channels = image.fromCanvas ? 4 : CHANNELS.get(texture.format);
  if (!channels) return { reason: 'texture formats other than RGBA, RG and red are not supported' };
  const eightBit = image.fromCanvas || texture.type === THREE.UnsignedByteType;
  let source = image.data;
  if (!eightBit && texture.type !== THREE.FloatType && texture.type !== THREE.HalfFloatType) {
    return { reason: 'texture data types other than 8-bit, half and float are not supported' };
  }
  const needed = width * height * channels;
  if (source.length !== needed) {
    const layout = `${width}x${height} × ${channels} channel${channels > 1 ? 's' : ''}`;
    const rgb = source.length === width * height * 3 ? ' (three values a texel: RGB data must be widened to RGBA)' : '';
    return { reason: `holds ${source.length} values where ${layout} needs ${needed}${rgb}; not sent` };
  }
  if (texture.type === THREE.HalfFloatType) source = halvesToFloats(source);
  const step = stepToFit(width, height, eightBit ? 4 : 16);
  let { texels, width: w, height: h } = eightBit ? widen(source, width, height, channels, step, 255, Uint8ClampedArray)
    : widen(source, width, height, channels, step, 1, Float32Array);
  const format = !eightBit ? TextureFormat.FLOAT32
    : texture.colorSpace === THREE.SRGBColorSpace ? TextureFormat.SRGB8 : TextureFormat.LINEAR8;
  // three.js turns the rows over on upload when flipY is set, so the last row lands at v = 0.
  if (texture.flipY) texels = flipRows(texels, w, h);
  const note = step > 1 ? `${width}x${height} is over quorrin's limits (${MAX_SIDE} a side, 1 GiB a message): sent at ${w}x${h}` : undefined;
  return { width: w, height: h, format, texels, note };
}
