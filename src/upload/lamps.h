#pragma once
// The kernel's lamp records, and the contents of the light buffer.
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/records.h"
#include "upload/records.h"

namespace quorrin::upload {

struct Lamps {
  std::vector<GpuLight> records;  // rect lamps first, then the others, each in list order
  std::uint32_t rect_lamps = 0;   // how many of the records are rect lamps
};

// The host's lamps as records. Rect lamps whose area is zero, infinite or NaN are dropped.
Lamps gather_lamps(std::span<const Light> lights);

// The light buffer: the lamps, then the emissive triangles; one zero record when both are
// empty, since a buffer is never bound empty.
std::vector<GpuLight> light_records(std::span<const GpuLight> lamps,
                                    std::span<const GpuEmitter> emitters);

}  // namespace quorrin::upload
