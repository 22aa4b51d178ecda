#include "main/command_line.h"

#include <algorithm>

namespace quorrin {

CommandLine read_command_line(const std::vector<std::string>& arguments) {
  auto given = [&](const char* option) {
    return std::find(arguments.begin(), arguments.end(), option) != arguments.end();
  };
  CommandLine line;
  line.previews = !given("--no-preview");
  line.denoise = given("--denoise");
  if (given("--help") || given("-h")) {
    line.mode = Mode::Help;
  } else if (given("--version")) {
    line.mode = Mode::Version;
  } else if (given("--probe")) {
    line.mode = Mode::Probe;
  } else if (given("--bench")) {
    line.mode = Mode::Bench;
  } else if (given("--render")) {
    line.mode = Mode::Render;
  }
  return line;
}

}  // namespace quorrin
