#pragma once
// What "--help" and "--version" print.
#include <string>

namespace quorrin {

// The modes, each mode's options with their defaults, and the exit statuses.
std::string usage();

// "quorrin X.Y.Z (protocol N)".
std::string version_line();

// The line for a person who started the server mode by hand in a terminal.
inline constexpr const char* TERMINAL_HINT =
    "quorrin reads binary messages from an editor on standard input; see quorrin --help";

}  // namespace quorrin
