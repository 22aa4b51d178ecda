#pragma once
// Which mode the process runs in, read from whole arguments compared byte for byte.
#include <string>
#include <vector>

namespace quorrin {

enum class Mode { Serve, Probe, Bench, Render };

struct CommandLine {
  Mode mode = Mode::Serve;
  bool force_bvh = false;  // "--bvh": walk the CPU-built hierarchy instead of ray queries
  bool previews = true;    // "--no-preview": no coarse first frame before a slow first pass
};

// "--probe" wins over "--bench", which wins over "--render"; otherwise the server mode.
CommandLine read_command_line(const std::vector<std::string>& arguments);

}  // namespace quorrin
