#pragma once
// The kernel's source texts, embedded at build time from the .wgsl files beside this header
// (shaders/CMakeLists.txt). The trace kernel is layout, a tracing backend, the integrator.
#include <string_view>

namespace quorrin::shaders {
extern const std::string_view layout;      // what host and kernel share, the kernel's bindings
extern const std::string_view bvh;         // the BVH walk backend
extern const std::string_view integrator;  // the path integrator, all its sections joined
extern const std::string_view denoise;     // the denoiser's own kernel
}  // namespace quorrin::shaders
