#pragma once
// The process's exit statuses, the same in every mode; hosts and scripts tell failures apart
// by them, so the numbers never change.

namespace quorrin {

enum class ExitStatus {
  // Quit, end of input, the host closed our output, or a mode's report printed.
  Normal = 0,
  // The GPU device or the renderer could not be created.
  NoRenderer = 2,
  // A malformed message, an unreadable or malformed recording, or an option the mode cannot
  // run with.
  BadInput = 3,
  // A GPU failure, or an output that could not be written or read back.
  RenderFailure = 4,
  // An invariant that only a bug can break failed.
  InternalFault = 101,
};

constexpr int exit_code(ExitStatus status) { return static_cast<int>(status); }

}  // namespace quorrin
