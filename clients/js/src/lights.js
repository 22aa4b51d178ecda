// three.js lights as quorrin lamps. Intensities keep three.js's physical units: a directional
// light's colour × intensity is the irradiance (lux), a point or spot light's the intensity
// (candela) with the same distance and decay fall-off, a rect light's the radiance (nits).
import * as THREE from 'three';

import { LightKind } from './messages.js';

const position = new THREE.Vector3();
const target = new THREE.Vector3();
const rotation = new THREE.Matrix4();
const axis = new THREE.Vector3();

function radiance(light) {
  return [light.color.r * light.intensity, light.color.g * light.intensity, light.color.b * light.intensity];
}

function towardTarget(light) {
  light.target.updateWorldMatrix(true, false);
  position.setFromMatrixPosition(light.matrixWorld);
  target.setFromMatrixPosition(light.target.matrixWorld);
  return target.sub(position).normalize().toArray();
}

// The lamp record, or null for a light that quorrin has no kind for.
export function convertLight(light, warn) {
  position.setFromMatrixPosition(light.matrixWorld);
  if (light.isDirectionalLight) {
    return { kind: LightKind.DIRECTIONAL, radiance: radiance(light), position: position.toArray(), direction: towardTarget(light) };
  }
  if (light.isSpotLight) {
    if (light.map) warn('not drawn: spot light textures (SpotLight.map)');
    const direction = towardTarget(light);
    position.setFromMatrixPosition(light.matrixWorld);
    return {
      kind: LightKind.SPOT,
      radiance: radiance(light),
      position: position.toArray(),
      direction,
      range: light.distance,
      cosOuter: Math.cos(light.angle),
      cosInner: Math.cos(light.angle * (1 - light.penumbra)),
      decay: light.decay,
    };
  }
  if (light.isPointLight) {
    return { kind: LightKind.POINT, radiance: radiance(light), position: position.toArray(), range: light.distance, decay: light.decay };
  }
  if (light.isRectAreaLight) {
    // Like three.js, the rect ignores the light's scale; it shines along its −z axis.
    rotation.extractRotation(light.matrixWorld);
    const e = rotation.elements;
    return {
      kind: LightKind.RECT,
      radiance: radiance(light),
      position: position.toArray(),
      direction: axis.set(-e[8], -e[9], -e[10]).toArray(),
      halfWidth: axis.set(e[0], e[1], e[2]).multiplyScalar(light.width / 2).toArray(),
      halfHeight: axis.set(e[4], e[5], e[6]).multiplyScalar(light.height / 2).toArray(),
    };
  }
  warn(`not drawn: ${light.type} (quorrin lights a scene with directional, point, spot and rect lights, emissive surfaces and the environment)`);
  return null;
}
