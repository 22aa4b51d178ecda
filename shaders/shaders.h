#pragma once
// The kernel's source texts, embedded at build time from the .wgsl files beside this header.
#include <string_view>

namespace quorrin::shaders {
extern const std::string_view bvh;         // the BVH walk backend
extern const std::string_view integrator;  // the path integrator, all its sections joined
extern const std::string_view denoise;     // the denoiser's own kernel
}  // namespace quorrin::shaders
