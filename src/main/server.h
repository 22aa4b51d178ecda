#pragma once
// The server mode: the process's normal life as a child of the host. It opens the GPU,
// applies the host's messages to its copy of the scene, renders in small batches and sends
// the converging picture back, paced by the host's acknowledgements.
namespace quorrin {

// Returns the process status: 0 at the end of input or a quit, 2 when the GPU cannot be
// opened, 3 after a malformed message, 4 after a GPU failure.
int serve();

}  // namespace quorrin
