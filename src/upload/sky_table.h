#pragma once
// The sky's sampling grid: the picture's brightness summed into at most 1024 × 512 cells,
// weighted by the solid angle of each row, as an alias table the kernel draws directions from.
#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/records.h"
#include "upload/records.h"

namespace quorrin::upload {

inline constexpr std::uint32_t SKY_COLUMNS = 1024, SKY_ROWS = 512;  // the most cells

struct SkyGrid {
  std::uint32_t columns = 0, rows = 0;
  std::vector<EnvCell> cells;  // row after row; row 0 sums the picture's first texel rows
};

// The grid of a sky picture; none when the picture is black throughout.
std::optional<SkyGrid> sky_grid(const Texture& picture);

}  // namespace quorrin::upload
