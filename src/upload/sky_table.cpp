#include "upload/sky_table.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "upload/alias_table.h"
#include "upload/sky_texels.h"

namespace quorrin::upload {

std::optional<SkyGrid> sky_grid(const Texture& picture) {
  const std::uint64_t width = picture.width, height = picture.height;
  const std::uint32_t columns = std::min(picture.width, SKY_COLUMNS);
  const std::uint32_t rows = std::min(picture.height, SKY_ROWS);
  std::vector<std::uint32_t> column_of(width);
  for (std::uint64_t x = 0; x < width; ++x)
    column_of[x] = static_cast<std::uint32_t>(x * columns / width);
  std::vector<std::size_t> row_start(height);
  for (std::uint64_t y = 0; y < height; ++y) row_start[y] = y * rows / height * columns;

  // Every texel adds its brightness to its cell.
  std::vector<double> weights(std::size_t{columns} * rows, 0.0);
  for_each_linear_texel(
      picture, [&](std::uint32_t x, std::uint32_t y, const std::array<float, 4>& c) {
        float brightness = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
        if (!std::isfinite(brightness)) return;
        weights[row_start[y] + column_of[x]] += std::clamp(brightness, 0.0f, 65000.0f);
      });

  // Rows near the poles cover less of the sphere: weigh each by the cosine of its elevation.
  for (std::uint32_t j = 0; j < rows; ++j) {
    double elevation = ((j + 0.5) / rows - 0.5) * std::numbers::pi;
    double factor = std::cos(elevation);
    for (std::uint32_t i = 0; i < columns; ++i) weights[std::size_t{j} * columns + i] *= factor;
  }

  auto cells = alias_table(weights);
  if (!cells) return std::nullopt;
  return SkyGrid{columns, rows, std::move(*cells)};
}

}  // namespace quorrin::upload
