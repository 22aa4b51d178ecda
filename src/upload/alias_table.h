#pragma once
// Walker's alias method in Vose's form: a table from which a cell index is drawn in proportion
// to its weight with one uniform index and one uniform number.
#include <optional>
#include <span>
#include <vector>

#include "upload/records.h"

namespace quorrin::upload {

// One cell per weight; none when there are no weights or their sum is not above 0. The
// construction runs in double precision; only keep and pdf are stored as f32.
std::optional<std::vector<EnvCell>> alias_table(std::span<const double> weights);

}  // namespace quorrin::upload
