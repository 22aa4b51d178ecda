// Turns a three.js Scene and Camera into quorrin's messages and, on every later call, sends
// only what changed since: geometry by attribute versions, textures by their versions, and
// materials, instances, lights, camera, sky, view and settings by comparing the bytes.
import * as THREE from 'three';

import { Ids } from './ids.js';
import { convertLight } from './lights.js';
import { convertMaterial } from './materials.js';
import * as messages from './messages.js';
import { convertTexture, textureSignature } from './textures.js';
import { Warnings } from './warnings.js';
import { Kind } from './wire.js';

const MAX_INSTANCES = 1 << 20;
const MAX_LIGHTS = 4096;

const world = new THREE.Matrix4();
const local = new THREE.Matrix4();
// Takes a WebGPU-style depth range of 0 … 1 to quorrin's −1 … 1 before the inverse projection.
const DEPTH_TO_ZERO_ONE = new THREE.Matrix4().set(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, 0.5, 0, 0, 0, 1);

function sameBytes(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// The first three rows of a column-major 4 × 4 matrix, row by row.
function rows3x4(e) {
  return [e[0], e[4], e[8], e[12], e[1], e[5], e[9], e[13], e[2], e[6], e[10], e[14]];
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
    this.serials = new Ids();        // attributes, to tell a replaced attribute from a changed one
    this.nextMeshId = 1;
    this.partIds = new WeakMap();    // geometry → the mesh id of each draw group
    this.materialIds = new Ids();
    this.textureIds = new Ids();
    this.parts = new WeakMap();      // geometry → { signature, parts: [{ id, materialIndex }] }
    this.meshes = new Map();         // mesh id → sent
    this.materials = new Map();      // material id → the bytes last sent
    this.textures = new Map();       // texture id → signature last sent
    this.last = {};                  // kind → the bytes last sent, for the whole-list messages
  }

  // Sends what changed; returns what was sent as { kind, id } records (id for per-object kinds).
  update(scene, camera, { width, height, settings = {} }) {
    this.sent = [];
    this.used = { meshes: new Set(), materials: new Set(), textures: new Set() };
    scene.updateMatrixWorld();
    if (camera.parent === null) camera.updateMatrixWorld();

    const instances = [];
    const lights = [];
    scene.traverseVisible((object) => {
      if (!camera.layers.test(object.layers)) return;
      if (object.isMesh) this.placeMesh(object, instances);
      else if (object.isLight) {
        const lamp = convertLight(object, this.warn);
        if (lamp) lights.push({ ...lamp, seen: lamp.kind === messages.LightKind.RECT && this.seenRectLights });
      } else if (object.isPoints || object.isLine || object.isSprite) {
        this.warn(`not drawn: ${object.type} (quorrin draws triangle meshes)`);
      }
    });
    if (instances.length > MAX_INSTANCES) {
      this.warn(`only the first ${MAX_INSTANCES} placed meshes are drawn`);
      instances.length = MAX_INSTANCES;
    }
    if (lights.length > MAX_LIGHTS) {
      this.warn(`only the first ${MAX_LIGHTS} lights are drawn`);
      lights.length = MAX_LIGHTS;
    }
    const sky = this.environment(scene, settings);

    this.replace(Kind.INSTANCES, messages.instances(instances));
    this.replace(Kind.LIGHTS_FULL, messages.lights(lights));
    this.replace(Kind.ENVIRONMENT, sky);
    this.replace(Kind.CAMERA, this.camera(camera, width / height));
    this.replace(Kind.VIEW, messages.view(width, height));
    this.replace(Kind.SETTINGS_FULL, messages.settings(settings));
    this.removeUnused();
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

  // Forgets what was sent for the whole-list messages so that the next update sends them again.
  forget(kind) {
    delete this.last[kind];
  }

  placeMesh(object, instances) {
    if (object.isBatchedMesh) {
      this.warn('not drawn: BatchedMesh');
      return;
    }
    if (object.isSkinnedMesh) this.warn('skinned meshes are drawn in their bind pose');
    if (object.morphTargetInfluences?.some((w) => w !== 0)) this.warn('morph targets are drawn at their base shape');
    if (object.isInstancedMesh && object.instanceColor) this.warn('not drawn: instance colours (InstancedMesh.instanceColor)');
    const parts = this.meshParts(object.geometry, object.material);
    const transforms = [];
    if (object.isInstancedMesh) {
      for (let i = 0; i < object.count; i++) {
        object.getMatrixAt(i, local);
        transforms.push(rows3x4(world.multiplyMatrices(object.matrixWorld, local).elements));
      }
    } else {
      transforms.push(rows3x4(object.matrixWorld.elements));
    }
    for (const part of parts) {
      const material = Array.isArray(object.material) ? object.material[part.materialIndex] : object.material;
      if (!material || !material.visible) continue;
      const materialId = this.material(material);
      for (const transform of transforms) instances.push({ mesh: part.id, material: materialId, transform });
    }
  }

  // One quorrin mesh per draw group (or one for the whole geometry), sent when the geometry's
  // attributes, index, groups or draw range changed.
  meshParts(geometry, material) {
    const { position, normal, uv, tangent } = geometry.attributes;
    if (!position) return [];
    if (tangent) this.warn('geometry tangents are not sent: quorrin derives the normal-map frame from the uvs');
    const versions = [position, normal, uv, geometry.index].map((a) => (a ? `${this.serials.of(a)}.${a.version}` : '-'));
    const signature = `${versions.join(':')}|${JSON.stringify(geometry.groups)}|${geometry.drawRange.start},${geometry.drawRange.count}|${Array.isArray(material)}`;
    let known = this.parts.get(geometry);
    if (!known || known.signature !== signature || known.parts.some((part) => !this.meshes.has(part.id))) {
      const groups = geometry.groups.length > 0 ? geometry.groups
        : [{ start: 0, count: Infinity, materialIndex: 0 }];
      const positions = floats(position, 3);
      const normals = normal ? floats(normal, 3) : null;
      const uvs = uv ? floats(uv, 2) : null;
      const parts = [];
      groups.forEach((group, g) => {
        const indices = triangleIndices(geometry, group.start, group.count);
        if (indices.length === 0) return;
        const id = this.partId(geometry, g);
        this.emit(Kind.MESH, messages.mesh(id, { positions, indices, normals, uvs }), id);
        this.meshes.set(id, true);
        parts.push({ id, materialIndex: group.materialIndex });
      });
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

  material(material) {
    const id = this.materialIds.of(material);
    if (!this.used.materials.has(id)) {
      this.used.materials.add(id);
      const payload = messages.material(id, convertMaterial(material, (t) => this.texture(t), this.warn));
      if (!sameBytes(this.materials.get(id), payload)) {
        this.materials.set(id, payload);
        this.emit(Kind.MATERIAL_FULL, payload, id);
      }
    }
    return id;
  }

  // The id of a texture quorrin holds, sending it first when new or changed; undefined when
  // quorrin cannot take it.
  texture(texture) {
    const id = this.textureIds.of(texture);
    const signature = textureSignature(texture);
    if (this.textures.get(id) !== signature) {
      const converted = convertTexture(texture);
      if (converted.reason) {
        this.warn(converted.reason);
        return undefined;
      }
      this.emit(Kind.TEXTURE, messages.texture(id, converted), id);
      this.textures.set(id, signature);
    }
    this.used.textures.add(id);
    return id;
  }

  // The sky: the environment texture, else the background colour or texture, else black.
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
    if (picture) {
      const texture = this.texture(picture);
      if (texture !== undefined) {
        const intensity = (fromBackground ? scene.backgroundIntensity : scene.environmentIntensity) ?? 1;
        return messages.environment({ colour: [1, 1, 1], intensity, texture, rotation: rotation?.y ?? 0 });
      }
    }
    if (background?.isColor) return messages.environment({ colour: [background.r, background.g, background.b] });
    return messages.environment({ colour: [0, 0, 0] });
  }

  camera(camera, aspect) {
    if (camera.isPerspectiveCamera && Math.abs(camera.aspect - aspect) > 1e-3 * aspect) {
      this.warn('the camera\'s aspect differs from the view\'s: the picture is stretched');
    }
    let inverse = camera.projectionMatrixInverse;
    if (camera.coordinateSystem === THREE.WebGPUCoordinateSystem) {
      inverse = new THREE.Matrix4().multiplyMatrices(inverse, DEPTH_TO_ZERO_ONE);
    }
    return messages.camera(camera.matrixWorld.elements, inverse.elements);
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
