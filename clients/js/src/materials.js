// three.js materials as quorrin's full-form material, with every feature that does not carry
// over reported once.
import * as THREE from 'three';

import { MaterialFlag, Slot, Wrap } from './messages.js';

const WRAPS = new Map([
  [THREE.RepeatWrapping, Wrap.REPEAT],
  [THREE.ClampToEdgeWrapping, Wrap.CLAMP],
  [THREE.MirroredRepeatWrapping, Wrap.MIRROR],
]);

// The map slots quorrin has, by the three.js property that fills them.
const SLOTS = [
  ['map', Slot.BASE],
  ['roughnessMap', Slot.ROUGHNESS],
  ['metalnessMap', Slot.METALNESS],
  ['emissiveMap', Slot.EMISSIVE],
  ['normalMap', Slot.NORMAL],
  ['alphaMap', Slot.ALPHA],
  ['clearcoatMap', Slot.CLEARCOAT],
  ['clearcoatRoughnessMap', Slot.CLEARCOAT_ROUGHNESS],
];

// Properties quorrin has no counterpart for: [property, is it in use, what to say].
const UNSUPPORTED = [
  ['aoMap', (m) => m.aoMap, 'ambient occlusion maps'],
  ['lightMap', (m) => m.lightMap, 'light maps'],
  ['bumpMap', (m) => m.bumpMap, 'bump maps'],
  ['displacementMap', (m) => m.displacementMap, 'displacement maps'],
  ['envMap', (m) => m.envMap, 'per-material environment maps'],
  ['wireframe', (m) => m.wireframe, 'wireframes'],
  ['sheen', (m) => m.sheen > 0, 'sheen'],
  ['iridescence', (m) => m.iridescence > 0, 'iridescence'],
  ['anisotropy', (m) => m.anisotropy > 0, 'anisotropy'],
  ['dispersion', (m) => m.dispersion > 0, 'dispersion'],
  ['thickness', (m) => m.thickness > 0 || m.attenuationDistance < Infinity, 'volume thickness and attenuation'],
  ['transmissionMap', (m) => m.transmissionMap, 'transmission maps'],
  ['specularIntensityMap', (m) => m.specularIntensityMap || m.specularColorMap, 'specular maps'],
  ['clearcoatNormalMap', (m) => m.clearcoatNormalMap, 'clearcoat normal maps'],
  ['objectSpaceNormals', (m) => m.normalMap && m.normalMapType === THREE.ObjectSpaceNormalMap, 'object-space normal maps'],
];

function rgb(color) {
  return [color.r, color.g, color.b];
}

// The slot's uv transform, u' = t0 u + t1 v + t2 and v' = t3 u + t4 v + t5: the first two rows
// of three.js's column-major uv matrix.
function uvTransform(texture) {
  if (texture.matrixAutoUpdate) texture.updateMatrix();
  const e = texture.matrix.elements;
  return [e[0], e[3], e[6], e[1], e[4], e[7]];
}

// `textureId(texture)` gives the id of a texture quorrin holds, or undefined when it cannot
// take the texture (the slot then stays empty).
export function convertMaterial(material, textureId, warn) {
  const type = material.type;
  if (material.isShadowMaterial) {
    return { baseColour: [0, 0, 0, 1], params: [1, 0, 0, 1.5], flags: MaterialFlag.SHADOW_CATCHER };
  }
  if (!material.isMeshStandardMaterial) {
    warn(`${type} is drawn as a rough dielectric with its colour, emission and colour map`);
  }
  for (const [, used, what] of UNSUPPORTED) {
    if (used(material)) warn(`not drawn: ${what} (${type})`);
  }
  for (const [property] of SLOTS) {
    if (material[property] && material[property].channel) {
      warn(`maps on a second uv set (${property}.channel) read the first uv set`);
    }
  }

  const physical = material.isMeshPhysicalMaterial;
  const opacity = material.transparent ? material.opacity : 1;
  const result = {
    baseColour: material.color ? [...rgb(material.color), opacity] : [1, 1, 1, opacity],
    emissive: material.emissive ? [...rgb(material.emissive), material.emissiveIntensity ?? 1] : [0, 0, 0, 0],
    params: [
      material.roughness ?? 1,
      material.metalness ?? 0,
      physical ? material.transmission : 0,
      physical ? material.ior : 1.5,
    ],
    alphaTest: material.alphaTest,
    flags: material.transparent ? MaterialFlag.MAP_ALPHA : 0,
    normalScale: material.normalScale ? [material.normalScale.x, material.normalScale.y] : [1, 1],
    clearcoat: physical ? material.clearcoat : 0,
    clearcoatRoughness: physical ? material.clearcoatRoughness : 0,
    specular: physical ? material.specularIntensity : 1,
    specularColour: physical ? rgb(material.specularColor) : [1, 1, 1],
    maps: [],
  };
  for (const [property, slot] of SLOTS) {
    const texture = material[property];
    if (!texture) continue;
    const id = textureId(texture);
    if (id === undefined) continue;
    result.maps[slot] = {
      texture: id,
      transform: uvTransform(texture),
      wrap: [WRAPS.get(texture.wrapS) ?? Wrap.REPEAT, WRAPS.get(texture.wrapT) ?? Wrap.REPEAT],
    };
  }
  return result;
}
