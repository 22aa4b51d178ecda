#pragma once
// Which mode the process runs in, read from whole arguments compared byte for byte.
#include <string>
#include <vector>

namespace quorrin {

enum class Mode { Serve, Probe, Bench, Render, Help, Version };

struct CommandLine {
  Mode mode = Mode::Serve;
  bool previews = true;  // "--no-preview": no coarse first frame before a slow first pass
  bool denoise = false;  // "--denoise": frames show the denoised picture
};

// "--help" or "-h" wins over "--version", which wins over "--probe", "--bench" and "--render"
// in that order; otherwise the server mode.
CommandLine read_command_line(const std::vector<std::string>& arguments);

}  // namespace quorrin
