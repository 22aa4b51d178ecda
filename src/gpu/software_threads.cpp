#include "gpu/software_threads.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace quorrin::gpu {

// lavapipe cuts every compute dispatch into one contiguous run of workgroups per worker, fixed
// up front, with one worker per core by default. Workgroups go in row order, so with two cores
// one worker gets the upper half of the picture (mostly cheap sky) and the other the lower half
// (the spheres): the first one done idles until the other finishes. With more workers than cores
// the runs are shorter and the scheduler keeps every core busy until the end of the dispatch.
void spread_software_dispatches() {
  const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
  const std::string workers = std::to_string(std::min(4 * cores, 32u));
  setenv("LP_NUM_THREADS", workers.c_str(), /*overwrite=*/0);
}

}  // namespace quorrin::gpu
