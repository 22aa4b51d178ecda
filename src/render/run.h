#pragma once
// The render mode: replays a recorded message stream, renders it to the sample count, writes
// the picture (and the raw accumulation) and prints a one-line JSON report.
#include "base/arguments.h"
#include "base/exit_status.h"

namespace quorrin::render {

// The process status: Normal after the report; otherwise, after one line on standard error,
// BadInput, NoRenderer when the GPU cannot be opened, or RenderFailure for a GPU failure or an
// unwritable output.
ExitStatus run(const Arguments& arguments);

}  // namespace quorrin::render
