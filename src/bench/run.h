#pragma once
// The bench mode: renders the built-in scene for a while and reports how fast it went.
#include "base/arguments.h"

namespace quorrin::bench {

// The process status: 0 after the report; 3 for a view or sphere that cannot be drawn, 2 when
// the GPU cannot be opened, 4 for a GPU failure or a picture that cannot be written.
int run(const Arguments& arguments);

}  // namespace quorrin::bench
