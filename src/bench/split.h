#pragma once
// The bench mode's split of a sample's time between the BVH walk and everything else: the
// same number of samples again with a kernel that walks every ray twice, whose extra time is
// the walk's own time on the rays that the normal kernel traces.
#include <cstdint>
#include <optional>

#include "bench/counts.h"
#include "gpu/renderer.h"
#include "scene/scene.h"

namespace quorrin::bench {

// Wall and CPU (user + system, all threads) seconds of some passes.
struct Spent {
  double wall = 0, cpu = 0;
};

// The process's CPU time so far, all threads, in seconds.
double cpu_seconds();

// Renders the samples `first` to `first + samples - 1` again with the walk-twice kernel, so
// that its rays are those of the normal kernel's passes, up to 8 per call, each call waited
// for. A pass before them compiles the pipeline untimed. Nothing when the GPU fails.
std::optional<Spent> walk_twice(gpu::Renderer& renderer, const Scene& scene, std::uint32_t first,
                                std::uint32_t samples);

// Per sample: the walk's time, the rest, and with counts the walk's rays per second.
void print_split(const Spent& normal, const Spent& twice, std::uint32_t samples, double paths,
                 const std::optional<Counts>& counts);

}  // namespace quorrin::bench
