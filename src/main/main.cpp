// The process entry: installs the logger, reads the command line and runs one mode.
#include <fmt/core.h>

#include <csignal>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "main/logger.h"

int main(int argc, char** argv) {
  quorrin::install_logger();
  // A host that closes its end of a pipe makes writes fail with an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> arguments(argv, argv + argc);
  quorrin::CommandLine line = quorrin::read_command_line(arguments);
  const char* mode = "server";
  switch (line.mode) {
    case quorrin::Mode::Probe: mode = "probe"; break;
    case quorrin::Mode::Bench: mode = "bench"; break;
    case quorrin::Mode::Render: mode = "render"; break;
    case quorrin::Mode::Serve: break;
  }
  fmt::print(stderr, "the {} mode is not available in this build\n", mode);
  return 2;
}
