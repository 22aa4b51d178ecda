#pragma once
// What the counting kernel measured: its accumulation holds, per pixel, the mean per path of
// the closest-hit rays, the any-hit (shadow) rays, the inner nodes visited and the triangles
// tested.
#include <optional>

#include "gpu/renderer.h"

namespace quorrin::bench {

struct Counts {
  double closest = 0, shadow = 0, nodes = 0, triangles = 0;  // per path, over the picture
};

// The means over a picture of `pixels` pixels, read back from the accumulation; nothing when
// it cannot be read.
std::optional<Counts> read_counts(gpu::Renderer& renderer, std::size_t pixels);

// Rays per path (the closest-hit ones are the path's length in segments), nodes and
// triangles per ray, and the kernel's rays per second at `mpaths` million paths per second.
void print_counts(const Counts& counts, double mpaths);

}  // namespace quorrin::bench
