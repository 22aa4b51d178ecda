#pragma once
// The triangles of emissive materials as light records, with the alias table by which the
// kernel picks one in proportion to its brightness times its area.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/records.h"
#include "upload/records.h"

namespace quorrin::upload {

// Past this many emissive triangles the scene samples none of them directly.
inline constexpr std::size_t MAX_EMITTERS = std::size_t{1} << 20;

// A placed instance as the emitter step reads it.
struct PlacedEmitter {
  std::array<float, 12> transform = {};  // object to world, as sent
  const Mesh* mesh = nullptr;
  const Material* material = nullptr;  // the stored material or the fallback
  std::uint32_t material_index = 0;
};

struct Emitters {
  std::vector<GpuEmitter> records;  // world-space triangles, each with its alias cell
  float weight = 0;                 // the sum of brightness × area; 0 when there are none
};

// The luminance of a material's emission, its negative channels counted as 0, at most the
// largest finite f32.
float emission_weight(const Material& material);

// The emissive triangles of the placed instances, in placed order and index order. Triangles
// without a positive finite area are skipped; more than `cap` of them give none at all. The
// weight is at most the largest finite f32.
Emitters collect_emitters(std::span<const PlacedEmitter> placed, std::size_t cap = MAX_EMITTERS);

}  // namespace quorrin::upload
