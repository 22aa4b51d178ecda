#pragma once
// Host images of the light records the light and path tests bind: lamps and emissive
// triangles (binding 4) and the sky's sampling grid (binding 14), with its alias table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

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

struct EnvCellRecord {  // stride 16
  float keep = 1;
  std::uint32_t other = 0;
  float pdf = 0;
  float pad = 0;
};
static_assert(sizeof(EnvCellRecord) == 16);

// Walker's alias table (Vose's form) over positive weights: for sky grids, and for
// emitters, whose records carry keep and other themselves.
inline std::vector<EnvCellRecord> alias_cells(const std::vector<double>& weights) {
  double sum = 0;
  for (double w : weights) sum += w;
  const std::size_t n = weights.size();
  std::vector<EnvCellRecord> cells(n);
  std::vector<double> scaled(n);
  std::vector<std::size_t> small, large;
  for (std::size_t i = 0; i < n; ++i) {
    cells[i] = {1.0f, static_cast<std::uint32_t>(i), static_cast<float>(weights[i] / sum), 0};
    scaled[i] = weights[i] / sum * static_cast<double>(n);
    (scaled[i] < 1 ? small : large).push_back(i);
  }
  while (!small.empty() && !large.empty()) {
    std::size_t s = small.back(), l = large.back();
    small.pop_back();
    cells[s].keep = static_cast<float>(scaled[s]);
    cells[s].other = static_cast<std::uint32_t>(l);
    scaled[l] -= 1 - scaled[s];
    if (scaled[l] < 1) {
      large.pop_back();
      small.push_back(l);
    }
  }
  return cells;
}

}  // namespace quorrin::test
