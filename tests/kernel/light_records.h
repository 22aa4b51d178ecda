#pragma once
// Host images of the light records the light and path tests bind: lamps and emissive
// triangles (binding 4) and the sky's sampling grid (binding 14).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/alias_table.h"

namespace quorrin::test {

struct LightRecord {  // stride 96
  std::array<float, 4> radiance_kind{};
  std::array<float, 4> position_range{};
  std::array<float, 4> direction_cos_outer{};
  std::array<float, 4> extra{};
  std::array<float, 4> half_width{};
  std::array<float, 4> half_height{};
};
static_assert(sizeof(LightRecord) == 96);

// The sky grid and emitter tables come from the renderer's own alias table.
using EnvCellRecord = gpu::EnvCell;

// Walker's alias table over positive weights: for sky grids, and for emitters, whose
// records carry keep and other themselves.
inline std::vector<EnvCellRecord> alias_cells(const std::vector<double>& weights) {
  return gpu::alias_table(weights).value();
}

}  // namespace quorrin::test
