#pragma once
// The kernel tests' inputs, built from the renderer's own records: a camera block with
// nothing placed, a plain material, an instance where object space is world space. Tests
// then set the fields they are about by name.
#include <bit>
#include <vector>

#include "bvh/entry.h"
#include "bvh/records.h"
#include "upload/alias_table.h"
#include "upload/records.h"

namespace quorrin::test {

using upload::EnvCell;
using upload::GpuCamera;
using upload::GpuEmitter;
using upload::GpuInstance;
using upload::GpuLight;
using upload::GpuMaterial;
using upload::GpuVertex;

// Identity matrices, no top-level tree, everything else zero.
inline GpuCamera test_camera() {
  GpuCamera cam;
  for (int i = 0; i < 4; ++i) cam.world[5 * i] = cam.projection_inverse[5 * i] = 1;
  cam.top_root = bvh::NO_NODE;
  return cam;
}

// A grey dielectric without maps, its uv transforms the identity.
inline GpuMaterial test_material() {
  GpuMaterial m;
  for (int c = 0; c < 3; ++c) {
    m.base[c] = 0.8f;
    m.specular_tint[c] = 1;
  }
  m.opacity = 1;
  m.roughness = 0.5f;
  m.ior = 1.5f;
  m.base_map = m.roughness_map = m.metalness_map = m.emissive_map = -1;
  m.normal_map = m.alpha_map = m.clearcoat_map = m.clearcoat_roughness_map = -1;
  m.normal_scale[0] = m.normal_scale[1] = 1;
  m.specular = 1;
  for (int s = 0; s < 8; ++s) {
    m.uv[2 * s][0] = 1;
    m.uv[2 * s + 1][1] = 1;
  }
  return m;
}

// Material 0 with the identity transform; root 0.
inline GpuInstance test_instance() {
  GpuInstance inst;
  for (int r = 0; r < 3; ++r) inst.to_object[r][r] = 1;
  return inst;
}

// An emissive triangle as the light buffer holds it.
inline GpuLight light_of(const GpuEmitter& emitter) { return std::bit_cast<GpuLight>(emitter); }

// Walker's alias table over positive weights: for sky grids, and for emitters, whose
// records carry keep and other themselves.
inline std::vector<EnvCell> alias_cells(const std::vector<double>& weights) {
  return upload::alias_table(weights).value();
}

}  // namespace quorrin::test
