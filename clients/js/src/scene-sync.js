// Turns a three.js Scene and Camera into quorrin's messages and, on every later call, sends
// only what changed since: geometry by attribute versions, textures by their versions, and
// materials, instances, lights, camera, sky, view and settings by comparing the bytes. The
// whole walk finds what is in the scene; the targeted updates re-read only one part of what
// the last walk found (the camera, the placements, the materials, the lights, the sky).
// Values that are not finite are caught here, with the object named, before quorrin sees them.
import * as THREE from 'three';

import { Ids } from './ids.js';
import { convertLight } from './lights.js';
import { convertMaterial } from './materials.js';
import * as messages from './messages.js';
import { allFinite, describe } from './naming.js';
import { convertTexture, textureSignature } from './textures.js';
import { Warnings } from './warnings.js';
import { ByteWriter, Kind } from './wire.js';

const MAX_INSTANCES = 1 << 20;
const MAX_LIGHTS = 4096;
const MAX_VIEW_SIDE = 8192;

const world = new THREE.Matrix4();
const local = new THREE.Matrix4();
// Takes a WebGPU-style depth range of 0 … 1 to quorrin's −1 … 1 before the inverse projection.
const DEPTH_TO_ZERO_ONE = new THREE.Matrix4().set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 1);

// The view size quorrin takes: whole pixels, 1 to 8192 a side; anything else is a mistake
// of the caller's and throws here instead of ending quorrin.
export function checkSize(width, height) {
  const side = (n) => Number.isInteger(n) && n >= 1 && n <= MAX_VIEW_SIDE;
  if (!side(width) || !side(height)) {
    throw new RangeError(`view size ${width}x${height}: each side must be a whole number of pixels from 1 to ${MAX_VIEW_SIDE}`);
  }
}

// The float fields of a full-form material payload, by byte offset: colours and parameters,
// the normal scale to the specular colour, and each map slot's transform.
const MATERIAL_FLOATS = [[4, 13], [60, 8], ...Array.from({ length: 8 }, (_, slot) => [96 + 32 * slot, 6])];
const scratchMaterial = new ByteWriter(messages.MATERIAL_BYTES);

function materialFinite(payload) {
  const view = new DataView(payload.buffer, payload.byteOffset, payload.byteLength);
  for (const [offset, count] of MATERIAL_FLOATS) {
    for (let i = 0; i < count; i++) if (!Number.isFinite(view.getFloat32(offset + 4 * i, true))) return false;
  }
  return true;
}

function sameBytes(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// What makes a geometry's meshes change: its attributes (the same objects at the same
// versions), its groups, its draw range and whether the object has a material per group.
// and whether the materials take its colours.
function geometrySignature(geometry, material) {
  const { position, normal, uv, color } = geometry.attributes;
  const { index, drawRange, groups } = geometry;
  const coloured = color ? [material].flat().map((m) => (m?.vertexColors ? 1 : 0)).join('') : '';
  return [position, position?.version, normal, normal?.version, uv, uv?.version, index, index?.version,
          drawRange.start, drawRange.count, Array.isArray(material), groups.length === 0 ? '' : JSON.stringify(groups),
          color, color?.version, coloured];
}

// The thin lens of a perspective camera with `fStop` and `focusDistance` (on the camera, as
// a physical camera class carries them, or in its userData): the opening's radius is the
// focal length over the f-number, halved, with three.js's film gauge in millimetres and one
// world unit a metre. Null for a pinhole.
function lensOf(camera) {
  if (!camera.isPerspectiveCamera) return null;
  const fStop = camera.fStop ?? camera.userData?.fStop;
  const focus = camera.focusDistance ?? camera.userData?.focusDistance;
  if (!(fStop > 0 && focus > 0 && Number.isFinite(fStop) && Number.isFinite(focus))) return null;
  return { aperture: camera.getFocalLength() / fStop / 2 / 1000, focus };
}

// A colour attribute as linear red, green, blue, alpha a vertex (alpha 1 for three channels),
// as three.js reads it for materials with vertexColors.
function colourFloats(attribute) {
  if (attribute.itemSize >= 4) return floats(attribute, 4);
  const rgb = floats(attribute, 3);
  const out = new Float32Array(attribute.count * 4);
  for (let i = 0; i < attribute.count; i++) {
    out.set(rgb.subarray(3 * i, 3 * i + 3), 4 * i);
    out[4 * i + 3] = 1;
  }
  return out;
}

function sameSignature(a, b) {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// An attribute's values as a packed Float32Array of `size` values a vertex.
function floats(attribute, size) {
  const { array, itemSize, count } = attribute;
  if (!attribute.isInterleavedBufferAttribute && !attribute.normalized && array instanceof Float32Array && itemSize === size) {
    return array.subarray(0, count * size);
  }
  const out = new Float32Array(count * size);
  const get = [attribute.getX, attribute.getY, attribute.getZ];
  for (let i = 0; i < count; i++) {
    for (let c = 0; c < size; c++) out[i * size + c] = get[c].call(attribute, i);
  }
  return out;
}

// The triangles a draw of [start, start + count) covers, as vertex numbers.
function triangleIndices(geometry, start, count) {
  const index = geometry.index;
  const available = index ? index.count : geometry.attributes.position.count;
  const begin = Math.max(start, geometry.drawRange.start);
  const end = Math.min(start + count, geometry.drawRange.start + geometry.drawRange.count, available);
  const length = Math.max(0, end - begin);
  const triangles = length - (length % 3);
  const indices = new Uint32Array(triangles);
  for (let i = 0; i < triangles; i++) indices[i] = index ? index.getX(begin + i) : begin + i;
  return indices;
}

export class SceneSync {
  // `send(kind, payload)` takes every message; `warn(text)` each unsupported feature, once.
  constructor({ send, warn, seenRectLights = false }) {
    this.send = send;
    const warnings = new Warnings(warn);
    this.warn = (text) => warnings.once(text);
    this.seenRectLights = seenRectLights;
    this.nextMeshId = 1;
    this.partIds = new WeakMap();    // geometry → the mesh id of each draw group
    this.materialIds = new Ids();
    this.textureIds = new Ids();
    this.parts = new WeakMap();      // geometry → { signature, parts: [{ id, materialIndex }] }
    this.meshes = new Map();         // mesh id → sent
    this.materials = new Map();      // material id → the bytes last sent
    this.textures = new Map();       // texture id → signature last sent
    this.last = {};                  // kind → the bytes last sent, for the whole-list messages
    // What the last whole walk found, for the targeted updates.
    this.scene = null;
    this.placed = [];                // { object, parts: [{ mesh, material }], transforms }
    this.placedByObject = new Map(); // object → its entry in `placed`
    this.materialObjects = new Map();// material id → material
    this.emissive = new Map();       // material id → whether it gives light
    this.heldChanges = 0;            // materials quorrin took or dropped, for the instance list
    this.lightObjects = [];
    this.used = { meshes: new Set(), materials: new Set(), textures: new Set() };
  }

  // Sends what changed; returns what was sent as { kind, id } records (id for per-object kinds).
  update(scene, camera, { width, height, settings = {} }) {
    checkSize(width, height);
    this.sent = [];
    this.used = { meshes: new Set(), materials: new Set(), textures: new Set() };
    this.scene = scene;
    this.placed = [];
    this.placedByObject = new Map();
    this.materialObjects = new Map();
    this.lightObjects = [];
    this.lamps = [];
    scene.updateMatrixWorld();
    if (camera.parent === null) camera.updateMatrixWorld();
    if (scene.fog) this.warn('not drawn: fog (Scene.fog)');

    scene.traverseVisible((object) => {
      if (!camera.layers.test(object.layers)) return;
      if (object.isMesh) this.placeMesh(object);
      else if (object.isLight) this.lamps.push(this.lamp(object));
      else if (object.isPoints || object.isLine || object.isSprite) {
        this.warn(`not drawn: ${object.type} (quorrin draws triangle meshes)`);
      }
    });
    const instances = this.instancesPayload();
    const lights = this.lightList(this.lamps);
    const sky = this.environment(scene, settings);

    this.replace(Kind.INSTANCES, instances.payload);
    this.replace(Kind.LIGHTS_FULL, messages.lights(lights));
    if (sky) this.replace(Kind.ENVIRONMENT, sky);
    // The camera and the view come last: quorrin renders nothing before it has both, so the
    // first frame shows all of the first sync.
    this.replace(Kind.SETTINGS_FULL, messages.settings(settings));
    this.sendCamera(camera, width / height);
    this.replace(Kind.VIEW, messages.view(width, height));
    this.removeUnused();
    this.warnEmptyOrDark(instances, settings);
    return this.sent;
  }

  // The camera and the view size alone: a camera drag costs this and nothing else.
  updateCamera(camera, { width, height }) {
    checkSize(width, height);
    this.sent = [];
    if (camera.parent === null) camera.updateMatrixWorld();
    else camera.updateWorldMatrix(true, false);
    this.sendCamera(camera, width / height);
    this.replace(Kind.VIEW, messages.view(width, height));
    return this.sent;
  }

  // The placements of the given objects (every placed object when none are given), read again
  // from their world matrices: the instances message.
  updateTransforms(objects) {
    this.sent = [];
    const entries = objects ? [objects].flat().map((o) => this.placedByObject.get(o)).filter(Boolean) : this.placed;
    if (objects) for (const { object } of entries) object.updateWorldMatrix(true, false);
    else this.scene?.updateMatrixWorld();
    for (const entry of entries) entry.transforms = this.transformsOf(entry.object);
    this.replace(Kind.INSTANCES, this.instancesPayload().payload);
    return this.sent;
  }

  // The given materials (every placed one when none are given), converted again; a changed one
  // is sent with its new textures. A material that no placed object uses waits for setScene.
  updateMaterials(materials) {
    this.sent = [];
    const list = materials ? [materials].flat() : [...this.materialObjects.values()];
    const changes = this.heldChanges;
    for (const material of list) {
      const id = this.materialIds.of(material);
      if (this.materialObjects.get(id) === material) this.sendMaterial(material, id);
    }
    // A material dropped or taken back changes which objects are drawn.
    if (this.heldChanges !== changes) this.replace(Kind.INSTANCES, this.instancesPayload().payload);
    return this.sent;
  }

  // The lights the last walk found, read again.
  updateLights() {
    this.sent = [];
    const lights = this.lightObjects;
    this.lightObjects = [];
    const lamps = lights.map((light) => {
      light.updateWorldMatrix(true, false);
      return this.lamp(light);
    });
    this.replace(Kind.LIGHTS_FULL, messages.lights(this.lightList(lamps)));
    return this.sent;
  }

  // The sky of the scene of the last walk, read again.
  updateEnvironment(settings = {}) {
    this.sent = [];
    const sky = this.scene ? this.environment(this.scene, settings) : null;
    if (sky) this.replace(Kind.ENVIRONMENT, sky);
    return this.sent;
  }

  emit(kind, payload, id) {
    this.send(kind, payload);
    this.sent.push(id === undefined ? { kind } : { kind, id });
  }

  // Sends a whole-list message when its bytes differ from the last ones sent.
  replace(kind, payload) {
    if (sameBytes(this.last[kind], payload)) return;
    this.last[kind] = payload;
    this.emit(kind, payload);
  }

  // The bytes last sent of a whole-list message.
  lastSent(kind) {
    return this.last[kind];
  }

  placeMesh(object) {
    if (object.isBatchedMesh) {
      this.warn('not drawn: BatchedMesh');
      return;
    }
    if (object.isSkinnedMesh) this.warn('skinned meshes are drawn in their bind pose');
    if (object.morphTargetInfluences?.some((w) => w !== 0)) this.warn('morph targets are drawn at their base shape');
    if (object.isInstancedMesh && object.instanceColor) this.warn('not drawn: instance colours (InstancedMesh.instanceColor)');
    const parts = [];
    for (const part of this.meshParts(object)) {
      const material = Array.isArray(object.material) ? object.material[part.materialIndex] : object.material;
      if (!material || !material.visible) continue;
      parts.push({ mesh: part.id, material: this.material(material) });
    }
    const entry = { object, parts, transforms: this.transformsOf(object) };
    this.placed.push(entry);
    this.placedByObject.set(object, entry);
  }

  // The object's world transforms (one per instance of an InstancedMesh) as rows of 32-bit
  // floats, 12 a transform; those that are not finite are left out, with a warning.
  transformsOf(object) {
    const count = object.isInstancedMesh ? object.count : 1;
    const transforms = new Float32Array(12 * count);
    let kept = 0;
    for (let i = 0; i < count; i++) {
      let matrix = object.matrixWorld;
      if (object.isInstancedMesh) {
        object.getMatrixAt(i, local);
        matrix = world.multiplyMatrices(object.matrixWorld, local);
      }
      // The first three rows of the column-major 4 × 4, row by row.
      const e = matrix.elements;
      const rows = transforms.subarray(12 * kept, 12 * kept + 12);
      rows.set([e[0], e[4], e[8], e[12], e[1], e[5], e[9], e[13], e[2], e[6], e[10], e[14]]);
      if (allFinite(rows)) kept += 1;
      else this.warn(`not drawn: ${describe(object)}${object.isInstancedMesh ? ` instance ${i}` : ''}: its world transform is not finite`);
    }
    return kept === count ? transforms : transforms.slice(0, 12 * kept);
  }

  // The instances message of every placement, written straight from the transforms.
  instancesPayload() {
    let count = 0;
    // Parts whose material quorrin does not hold (a value was not finite) are left out.
    for (const { parts, transforms } of this.placed) {
      for (const { material } of parts) if (this.materials.has(material)) count += transforms.length / 12;
    }
    if (count > MAX_INSTANCES) {
      this.warn(`only the first ${MAX_INSTANCES} placed meshes are drawn`);
      count = MAX_INSTANCES;
    }
    // Every field lies on a multiple of 4, so the payload is filled through word views.
    const payload = new Uint8Array(4 + 56 * count);
    const words = new Uint32Array(payload.buffer);
    const floats = new Float32Array(payload.buffer);
    words[0] = count;
    let at = 1;
    for (const { parts, transforms } of this.placed) {
      for (const { mesh, material } of parts) {
        if (!this.materials.has(material)) continue;
        for (let t = 0; t < transforms.length && at < words.length; t += 12, at += 14) {
          words[at] = mesh;
          words[at + 1] = material;
          floats.set(transforms.subarray(t, t + 12), at + 2);
        }
      }
    }
    return { payload, count };
  }

  // The light's lamp record; null for a light quorrin has no kind for or with a value that is
  // not finite.
  lamp(light) {
    this.lightObjects.push(light);
    const lamp = convertLight(light, this.warn);
    if (!lamp) return null;
    const numbers = [...lamp.radiance, ...lamp.position, ...(lamp.direction ?? []), lamp.range ?? 0, lamp.cosInner ?? 1,
                     lamp.cosOuter ?? 0, lamp.decay ?? 2, ...(lamp.halfWidth ?? []), ...(lamp.halfHeight ?? [])];
    if (!allFinite(numbers)) {
      this.warn(`not drawn: ${describe(light)}: a value is not finite`);
      return null;
    }
    return { ...lamp, seen: lamp.kind === messages.LightKind.RECT && this.seenRectLights };
  }

  lightList(lamps) {
    const lights = lamps.filter(Boolean);
    if (lights.length > MAX_LIGHTS) {
      this.warn(`only the first ${MAX_LIGHTS} lights are drawn`);
      lights.length = MAX_LIGHTS;
    }
    return lights;
  }

  // One quorrin mesh per draw group (or one for the whole geometry), sent when the geometry's
  // attributes, index, groups or draw range changed. A geometry with values that are not finite
  // is not sent (nor its object drawn) until it changes.
  meshParts(object) {
    const { geometry, material } = object;
    const { position, normal, uv, color, tangent } = geometry.attributes;
    if (!position) return [];
    if (tangent) this.warn('geometry tangents are not sent: quorrin derives the normal-map frame from the uvs');
    const signature = geometrySignature(geometry, material);
    let known = this.parts.get(geometry);
    if (!known || !sameSignature(known.signature, signature) || known.parts.some((part) => !this.meshes.has(part.id))) {
      const groups = geometry.groups.length > 0 ? geometry.groups
        : [{ start: 0, count: Infinity, materialIndex: 0 }];
      const positions = floats(position, 3);
      const normals = normal ? floats(normal, 3) : null;
      const uvs = uv ? floats(uv, 2) : null;
      // A group takes the colours when its material draws them (three.js's vertexColors).
      const takesColours = (group) => Boolean(color &&
        (Array.isArray(material) ? material[group.materialIndex] : material)?.vertexColors);
      const colours = groups.some(takesColours) ? colourFloats(color) : null;
      const parts = [];
      if (!allFinite(positions) || (normals && !allFinite(normals)) || (uvs && !allFinite(uvs))) {
        this.warn(`not drawn: ${describe(object)}: its geometry holds a position, normal or uv that is not finite`);
      } else if (colours && !allFinite(colours)) {
        this.warn(`not drawn: ${describe(object)}: its geometry holds a vertex colour that is not finite`);
      } else {
        groups.forEach((group, g) => {
          const indices = triangleIndices(geometry, group.start, group.count);
          if (indices.length === 0) return;
          const id = this.partId(geometry, g);
          const lists = { positions, indices, normals, uvs, colours: takesColours(group) ? colours : null };
          this.emit(messages.meshKind(lists), messages.mesh(id, lists), id);
          this.meshes.set(id, true);
          parts.push({ id, materialIndex: group.materialIndex });
        });
      }
      known = { signature, parts };
      this.parts.set(geometry, known);
    }
    for (const part of known.parts) this.used.meshes.add(part.id);
    return known.parts;
  }

  partId(geometry, group) {
    let ids = this.partIds.get(geometry);
    if (!ids) {
      ids = [];
      this.partIds.set(geometry, ids);
    }
    ids[group] ??= this.nextMeshId++;
    return ids[group];
  }

  // The id of a material, sent first when new or changed; quorrin holds none under that id
  // while a value is not finite.
  material(material) {
    const id = this.materialIds.of(material);
    if (!this.used.materials.has(id)) {
      this.used.materials.add(id);
      this.materialObjects.set(id, material);
      this.sendMaterial(material, id);
    }
    return id;
  }

  sendMaterial(material, id) {
    if (material.flatShading) this.warn('flatShading is not drawn: quorrin shades with the geometry\'s normals');
    if (material.side === THREE.BackSide) this.warn('side = BackSide is not drawn: quorrin draws both sides of every surface');
    const converted = convertMaterial(material, (t) => this.texture(t), this.warn);
    const bytes = messages.material(id, converted, scratchMaterial.clear());
    if (!materialFinite(bytes)) {
      this.warn(`not drawn: the objects with ${describe(material)}: a colour or parameter is not finite`);
      if (this.materials.delete(id)) {
        this.heldChanges += 1;
        this.emit(Kind.REMOVE_MATERIAL, messages.removal(id), id);
      }
      return;
    }
    const [r, g, b, intensity] = converted.emissive ?? [0, 0, 0, 0];
    this.emissive.set(id, (r + g + b) * intensity > 0);
    if (!sameBytes(this.materials.get(id), bytes)) {
      const payload = bytes.slice();
      if (!this.materials.has(id)) this.heldChanges += 1;
      this.materials.set(id, payload);
      this.emit(Kind.MATERIAL_FULL, payload, id);
    }
  }

  // The id of a texture quorrin holds, sending it first when new or changed; undefined when
  // quorrin cannot take it.
  texture(texture) {
    const id = this.textureIds.of(texture);
    const signature = textureSignature(texture);
    if (this.textures.get(id) !== signature) {
      const converted = convertTexture(texture);
      if (converted.reason) {
        this.warn(`${describe(texture)}: ${converted.reason}`);
        return undefined;
      }
      if (converted.note) this.warn(`${describe(texture)}: ${converted.note}`);
      this.emit(Kind.TEXTURE, messages.texture(id, converted), id);
      this.textures.set(id, signature);
    }
    this.used.textures.add(id);
    return id;
  }

  // The sky: the environment texture, else the background colour or texture, else black; null
  // (the last sky stays) when a value is not finite.
  environment(scene, settings) {
    const environment = scene.environment?.isTexture ? scene.environment : null;
    const background = scene.background;
    let picture = environment ?? (background?.isTexture ? background : null);
    const fromBackground = !environment && picture !== null;
    if (environment && background && background !== environment && !settings.transparentBackdrop) {
      this.warn('a background unlike the environment is not drawn: quorrin shows the environment behind the scene');
    }
    if (picture && picture.mapping !== THREE.EquirectangularReflectionMapping &&
        picture.mapping !== THREE.EquirectangularRefractionMapping) {
      this.warn(picture.isCubeTexture ? 'cube textures are not supported as the environment'
        : 'an environment texture without an equirectangular mapping is read as equirectangular');
      if (picture.isCubeTexture) picture = null;
    }
    const rotation = fromBackground ? scene.backgroundRotation : scene.environmentRotation;
    if (rotation && (rotation.x !== 0 || rotation.z !== 0)) this.warn('environment rotations other than about the y axis are not drawn');
    if (scene.backgroundBlurriness > 0) this.warn('not drawn: background blurriness');
    let sky = { colour: [0, 0, 0] };
    const texture = picture ? this.texture(picture) : undefined;
    if (texture !== undefined) {
      const intensity = (fromBackground ? scene.backgroundIntensity : scene.environmentIntensity) ?? 1;
      sky = { colour: [1, 1, 1], intensity, texture, rotation: rotation?.y ?? 0 };
    } else if (background?.isColor) {
      sky = { colour: [background.r, background.g, background.b] };
    }
    if (!allFinite([...sky.colour, sky.intensity ?? 1, sky.rotation ?? 0])) {
      this.warn('the sky is not changed: its colour, intensity or rotation is not finite');
      return null;
    }
    this.skyIsDark = sky.colour.every((c) => c <= 0) || (sky.intensity ?? 1) <= 0;
    return messages.environment(sky);
  }

  // Sends the camera when it changed, and its lens when it has one or had one; a camera with
  // values that are not finite is not sent (the picture keeps the last one).
  sendCamera(camera, aspect) {
    if (camera.isPerspectiveCamera && Math.abs(camera.aspect - aspect) > 1e-3 * aspect) {
      this.warn('the camera\'s aspect differs from the view\'s: the picture is stretched');
    }
    let inverse = camera.projectionMatrixInverse;
    if (camera.coordinateSystem === THREE.WebGPUCoordinateSystem) {
      inverse = new THREE.Matrix4().multiplyMatrices(inverse, DEPTH_TO_ZERO_ONE);
    }
    if (!allFinite(camera.matrixWorld.elements) || !allFinite(inverse.elements)) {
      this.warn(`${describe(camera)} is not sent: its matrix or projection is not finite`);
      return;
    }
    this.replace(Kind.CAMERA, messages.camera(camera.matrixWorld.elements, inverse.elements));
    const lens = lensOf(camera);
    if (!lens && !camera.isPerspectiveCamera && (camera.fStop ?? camera.userData?.fStop)) {
      this.warn('not drawn: depth of field of an orthographic camera');
    }
    if (lens || this.last[Kind.LENS]) this.replace(Kind.LENS, messages.lens(lens ?? {}));
  }

  // Lights that quorrin cannot draw have their own warning.
  warnEmptyOrDark(instances, settings) {
    if (instances.count === 0) this.warn('the scene has no visible meshes: the picture shows only the sky');
    const glowing = [...this.used.materials].some((id) => this.emissive.get(id));
    if (instances.count > 0 && this.lightObjects.length === 0 && !glowing && this.skyIsDark && !settings.transparentBackdrop) {
      this.warn('nothing lights the scene (no lights, no emissive materials, a black sky): the picture is black');
    }
  }

  removeUnused() {
    const remove = (sent, used, kind) => {
      for (const id of [...sent.keys()]) {
        if (used.has(id)) continue;
        sent.delete(id);
        this.emit(kind, messages.removal(id), id);
      }
    };
    remove(this.meshes, this.used.meshes, Kind.REMOVE_MESH);
    remove(this.materials, this.used.materials, Kind.REMOVE_MATERIAL);
    remove(this.textures, this.used.textures, Kind.REMOVE_TEXTURE);
  }
}
