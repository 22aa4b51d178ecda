#include "upload/alias_table.h"

#include <cstdint>

namespace quorrin::upload {

std::optional<std::vector<EnvCell>> alias_table(std::span<const double> weights) {
  const std::size_t n = weights.size();
  double sum = 0;
  for (double w : weights) sum += w;
  if (n == 0 || !(sum > 0)) return std::nullopt;

  std::vector<EnvCell> cells(n);
  std::vector<double> scaled(n);
  std::vector<std::uint32_t> small, large;
  for (std::size_t i = 0; i < n; ++i) {
    double pdf = weights[i] / sum;
    scaled[i] = pdf * static_cast<double>(n);
    cells[i] = EnvCell{1.0f, static_cast<std::uint32_t>(i), static_cast<float>(pdf), 0.0f};
    (scaled[i] < 1 ? small : large).push_back(static_cast<std::uint32_t>(i));
  }
  // Each small cell is topped up from the last large one, which may turn small itself.
  while (!small.empty() && !large.empty()) {
    std::uint32_t s = small.back();
    small.pop_back();
    std::uint32_t l = large.back();
    cells[s].keep = static_cast<float>(scaled[s]);
    cells[s].other = l;
    scaled[l] -= 1 - scaled[s];
    if (scaled[l] < 1) {
      large.pop_back();
      small.push_back(l);
    }
  }
  return cells;
}

}  // namespace quorrin::upload
