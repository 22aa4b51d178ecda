#pragma once
// The bench mode: renders the built-in scene for a while and reports how fast it went.
#include "base/arguments.h"
#include "base/exit_status.h"

namespace quorrin::bench {

// The process status: Normal after the report; BadInput for a view or sphere that cannot be
// drawn, NoRenderer when the GPU cannot be opened, RenderFailure for a GPU failure or a picture
// that cannot be written.
ExitStatus run(const Arguments& arguments);

}  // namespace quorrin::bench
