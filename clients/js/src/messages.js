// Payload encoders for every inbound kind, from plain values. The scene sync builds these
// values from three.js objects; callers may also use them directly.
import { ByteWriter, Kind } from './wire.js';

export const NO_TEXTURE = 0xffffffff;
export const Wrap = Object.freeze({ REPEAT: 0, CLAMP: 1, MIRROR: 2 });
export const TextureFormat = Object.freeze({ SRGB8: 0, LINEAR8: 1, FLOAT32: 2 });
export const LightKind = Object.freeze({ DIRECTIONAL: 0, POINT: 1, SPOT: 2, RECT: 3 });
// Map slots of a material, in wire order.
export const Slot = Object.freeze({
  BASE: 0, ROUGHNESS: 1, METALNESS: 2, EMISSIVE: 3, NORMAL: 4, ALPHA: 5, CLEARCOAT: 6, CLEARCOAT_ROUGHNESS: 7,
});
export const MaterialFlag = Object.freeze({ MAP_ALPHA: 1, SHADOW_CATCHER: 2 });

const IDENTITY_UV = [1, 0, 0, 0, 1, 0];

export function hello(version = 3) {
  return new ByteWriter(4).u32(version).finish();
}

// `positions` (and `normals`) 3 floats a vertex, `uvs` 2, `colours` 4 (linear red, green,
// blue, alpha), `indices` 3 a triangle. The payload of kind MESH, or with colours of kind
// MESH_COLOURED (meshKind tells which).
export function mesh(id, { positions, indices, normals = null, uvs = null, colours = null }) {
  const vertices = positions.length / 3;
  const w = new ByteWriter(13 + 4 * (positions.length + indices.length) + (normals ? 12 * vertices : 0) +
                           (uvs ? 8 * vertices : 0) + (colours ? 16 * vertices : 0));
  w.u32(id).u32(vertices).u32(indices.length).u8((normals ? 1 : 0) | (uvs ? 2 : 0) | (colours ? 4 : 0));
  w.bytes(Float32Array.from(positions));
  if (normals) w.bytes(Float32Array.from(normals));
  if (uvs) w.bytes(Float32Array.from(uvs));
  if (colours) w.bytes(Float32Array.from(colours));
  w.bytes(Uint32Array.from(indices));
  return w.finish();
}

export function meshKind({ colours = null }) {
  return colours ? Kind.MESH_COLOURED : Kind.MESH;
}

export function removal(id) {
  return new ByteWriter(4).u32(id).finish();
}

// `texels`: width × height texels of red, green, blue, alpha, row 0 first; Uint8Array for the
// 8-bit formats, Float32Array for FLOAT32.
export function texture(id, { width, height, format, texels }) {
  const w = new ByteWriter(13 + texels.byteLength);
  w.u32(id).u32(width).u32(height).u8(format).bytes(texels);
  return w.finish();
}

export const MATERIAL_BYTES = 348;

// The full form (kind 16), written to `w` (a new writer by default). `maps`: up to 8 slots of { texture, transform (6 floats: the rows
// of u' and v'), wrap: [u, v] }.
export function material(id, m = {}, w = new ByteWriter(MATERIAL_BYTES)) {
  w.u32(id);
  w.f32s(m.baseColour ?? [1, 1, 1, 1]);
  w.f32s(m.emissive ?? [0, 0, 0, 0]);
  w.f32s(m.params ?? [1, 0, 0, 1.5]);  // roughness, metalness, transmission, index of refraction
  w.f32(m.alphaTest ?? 0).u32(m.flags ?? 0);
  w.f32s(m.normalScale ?? [1, 1]);
  w.f32(m.clearcoat ?? 0).f32(m.clearcoatRoughness ?? 0).f32(m.specular ?? 1);
  w.f32s(m.specularColour ?? [1, 1, 1]);
  for (let slot = 0; slot < 8; slot++) {
    const map = m.maps?.[slot];
    w.u32(map?.texture ?? NO_TEXTURE);
    w.f32s(map?.transform ?? IDENTITY_UV);
    const [u, v] = map?.wrap ?? [Wrap.REPEAT, Wrap.REPEAT];
    w.u32(u | (v << 8));
  }
  return w.finish();
}

// `transform`: 12 floats, object to world, row by row (x, y, z rows of three factors and a
// translation).
export function instances(list) {
  // Every field lies on a multiple of 4, so the payload is filled through word views.
  const payload = new Uint8Array(4 + 56 * list.length);
  const words = new Uint32Array(payload.buffer);
  const floats = new Float32Array(payload.buffer);
  words[0] = list.length;
  list.forEach(({ mesh, material, transform }, i) => {
    const at = 1 + 14 * i;
    words[at] = mesh;
    words[at + 1] = material;
    floats.set(transform, at + 2);
  });
  return payload;
}

// The full form (kind 17).
export function lights(list) {
  const w = new ByteWriter(4 + 88 * list.length);
  w.u32(list.length);
  for (const l of list) {
    w.u32(l.kind).f32s(l.radiance).f32s(l.position ?? [0, 0, 0]).f32s(l.direction ?? [0, 0, -1]);
    w.f32(l.range ?? 0).f32(l.cosInner ?? 1).f32(l.cosOuter ?? 0).f32(l.radius ?? 0);
    w.f32(l.decay ?? 2).f32s(l.halfWidth ?? [0, 0, 0]).f32s(l.halfHeight ?? [0, 0, 0]).u32(l.seen ? 1 : 0);
  }
  return w.finish();
}

// Two column-major 4 × 4 matrices: camera to world, and the inverse projection.
export function camera(matrix, projectionInverse) {
  return new ByteWriter(128).f32s(matrix).f32s(projectionInverse).finish();
}

// The camera's thin lens: `aperture` the radius of its opening and `focus` the distance in
// focus along the view axis, world units; 0 for either is a pinhole.
export function lens({ aperture = 0, focus = 0 } = {}) {
  return new ByteWriter(8).f32(aperture).f32(focus).finish();
}

export function environment({ colour = [0, 0, 0], intensity = 1, texture = NO_TEXTURE, rotation = 0 } = {}) {
  return new ByteWriter(24).f32s(colour).f32(intensity).u32(texture).f32(rotation).finish();
}

export function view(width, height) {
  return new ByteWriter(8).u32(width).u32(height).finish();
}

export const DEFAULT_SETTINGS = Object.freeze({
  bounces: 6,
  samples: 4096,
  frameInterval: 33,
  brightest: 24,
  minRoughness: 0.03,
  transparentBackdrop: false,
  normalMaps: true,
  clearcoat: true,
  alpha: true,
});

// The full form (kind 18).
export function settings(s = {}) {
  const v = { ...DEFAULT_SETTINGS, ...s };
  const flags = (v.transparentBackdrop ? 1 : 0) | (v.normalMaps ? 2 : 0) | (v.clearcoat ? 4 : 0) | (v.alpha ? 8 : 0);
  return new ByteWriter(24).u32(v.bounces).u32(v.samples).u32(v.frameInterval).u32(flags)
    .f32(v.brightest).f32(v.minRoughness).finish();
}

export function frameAck(sequence) {
  return new ByteWriter(4).u32(sequence).finish();
}

export { Kind };
