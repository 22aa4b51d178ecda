#pragma once
// How many worker threads Mesa's software Vulkan driver gets, chosen before it starts.

namespace quorrin::gpu {

// Sets LP_NUM_THREADS to four workers per core unless the user has set it. Only Mesa's
// software drivers read it; on a real GPU nothing changes. Call before the first instance.
void spread_software_dispatches();

}  // namespace quorrin::gpu
