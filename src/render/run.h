#pragma once
// The render mode: replays a recorded message stream, renders it to the sample count, writes
// the picture (and the raw accumulation) and prints a one-line JSON report.
#include "base/arguments.h"

namespace quorrin::render {

// The process status: 0 after the report; otherwise, after one line on standard error, 3 for
// bad input, 2 when the GPU cannot be opened, 4 for a GPU failure or an unwritable output.
int run(const Arguments& arguments);

}  // namespace quorrin::render
