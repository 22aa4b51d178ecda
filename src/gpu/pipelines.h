#pragma once
// The host's side of the kernel's interface: the bindings it declares, the sampler it reads
// through, and its specialisation by the override switches.
#include <vector>

#include "gpu/handle.h"
#include "gpu/pick.h"

namespace quorrin::gpu {

// The fourteen bindings of a walk: the twelve common ones, then the walk's own two.
std::vector<WGPUBindGroupLayoutEntry> layout_entries(Walk walk);
BindGroupLayout create_bind_group_layout(WGPUDevice device, Walk walk);

// "linear": repeats along u (the sky's azimuth), clamps along v and w.
Sampler create_linear_sampler(WGPUDevice device);

}  // namespace quorrin::gpu
