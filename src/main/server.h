#pragma once
// The server mode: the process's normal life as a child of the host. It opens the GPU,
// applies the host's messages to its copy of the scene, renders in small batches and sends
// the converging picture back, paced by the host's acknowledgements.
#include <cstdint>
#include <functional>

#include "base/exit_status.h"

namespace quorrin {

namespace gpu {
class Renderer;
}

// What tests change about the server; the executable runs it with the defaults.
struct ServeOptions {
  std::uint64_t binding_cap = UINT64_MAX;  // see RendererOptions::binding_cap
  // Called after each turn that queued passes or bands of one, once the GPU has done them.
  std::function<void(gpu::Renderer&)> after_passes = {};
  bool previews = true;  // a coarse frame of 0 samples before a slow picture's first pass
  bool denoise = false;  // frames of samples show the denoised picture (previews stay raw)
};

// Returns the process status: Normal at the end of input, a quit or once standard output has
// failed, NoRenderer when the GPU cannot be opened, BadInput after a malformed message,
// RenderFailure after a GPU failure (a scene too large for the device among them).
ExitStatus serve(const ServeOptions& options = {});

}  // namespace quorrin
