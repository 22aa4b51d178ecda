// The process entry: installs the logger, reads the command line and runs one mode.
#include <fmt/core.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "bench/run.h"
#include "gpu/renderer.h"
#include "main/command_line.h"
#include "main/logger.h"
#include "main/server.h"
#include "main/usage.h"
#include "render/run.h"

namespace {

// Opens the device as the server would and prints what it got.
quorrin::ExitStatus probe() {
  auto renderer = quorrin::gpu::Renderer::create();
  if (!renderer) {
    quorrin::gpu::print_error(renderer.error());
    return quorrin::ExitStatus::NoRenderer;
  }
  fmt::print("{}\n", renderer->description());
  return quorrin::ExitStatus::Normal;
}

// Runs the mode the command line chose.
quorrin::ExitStatus run(const quorrin::CommandLine& line,
                        const std::vector<std::string>& arguments) {
  switch (line.mode) {
    case quorrin::Mode::Probe: return probe();
    case quorrin::Mode::Bench: return quorrin::bench::run(arguments);
    case quorrin::Mode::Render: return quorrin::render::run(arguments);
    case quorrin::Mode::Help: fmt::print("{}", quorrin::usage()); break;
    case quorrin::Mode::Version: fmt::print("{}\n", quorrin::version_line()); break;
    case quorrin::Mode::Serve:
      // A person at a terminal gets told what the binary bytes that follow are about.
      if (isatty(STDIN_FILENO)) fmt::print(stderr, "{}\n", quorrin::TERMINAL_HINT);
      quorrin::ServeOptions options;
      options.previews = line.previews;
      options.denoise = line.denoise;
      return quorrin::serve(options);
  }
  return quorrin::ExitStatus::Normal;
}

}  // namespace

int main(int argc, char** argv) {
  quorrin::install_logger();
  // A host that closes its end of a pipe makes writes fail with an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> arguments(argv, argv + argc);
  quorrin::CommandLine line = quorrin::read_command_line(arguments);
  return quorrin::exit_code(run(line, arguments));
}
