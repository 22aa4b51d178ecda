#include "bench/counts.h"

#include <fmt/core.h>

namespace quorrin::bench {

std::optional<Counts> read_counts(gpu::Renderer& renderer, std::size_t pixels) {
  std::optional<std::vector<float>> values = renderer.read_values(gpu::Values::Accumulation);
  if (!values) return std::nullopt;
  if (pixels == 0 || values->size() < 4 * pixels) return std::nullopt;
  Counts c;
  for (std::size_t i = 0; i < pixels; ++i) {
    c.closest += (*values)[4 * i];
    c.shadow += (*values)[4 * i + 1];
    c.nodes += (*values)[4 * i + 2];
    c.triangles += (*values)[4 * i + 3];
  }
  const double n = static_cast<double>(pixels);
  return Counts{c.closest / n, c.shadow / n, c.nodes / n, c.triangles / n};
}

void print_counts(const Counts& c, double mpaths) {
  const double rays = c.closest + c.shadow;
  fmt::print(
      "rays         {:.2f} per path: {:.2f} closest-hit (the path's segments), {:.2f} shadow\n",
      rays, c.closest, c.shadow);
  if (rays > 0)
    fmt::print("walk         {:.1f} nodes and {:.1f} triangles per ray\n", c.nodes / rays,
               c.triangles / rays);
  fmt::print("kernel       {:.2f} Mrays/s (with the counting kernel's own time)\n", rays * mpaths);
}

}  // namespace quorrin::bench
