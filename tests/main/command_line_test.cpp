#include "main/command_line.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace quorrin {
namespace {

TEST(ReadCommandLine, ModesAndTheirPrecedence) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    bool previews;
    bool denoise = false;
  } cases[] = {
      {{"quorrin"}, Mode::Serve, true},
      {{"quorrin", "--bvh"}, Mode::Serve, true},  // accepted, and changes nothing
      {{"quorrin", "--no-preview"}, Mode::Serve, false},
      {{"quorrin", "--bench", "--no-preview"}, Mode::Bench, false},
      {{"quorrin", "--denoise"}, Mode::Serve, true, true},
      {{"quorrin", "--no-preview", "--Denoise"}, Mode::Serve, false, false},
      {{"quorrin", "--probe", "--bvh"}, Mode::Probe, true},
      {{"quorrin", "--bvh", "--probe"}, Mode::Probe, true},
      {{"quorrin", "--render", "--bench"}, Mode::Bench, true},
      {{"quorrin", "--render", "--probe"}, Mode::Probe, true},
      {{"quorrin", "--bench", "--probe"}, Mode::Probe, true},
      {{"quorrin", "--render", "in.bin"}, Mode::Render, true},
      // Only whole arguments count: no attached values, single dashes or other cases.
      {{"quorrin", "--probe=1", "-probe", "--BVH", "--Bench"}, Mode::Serve, true},
      {{"quorrin", "--probe", "--help"}, Mode::Help, true},
      {{"quorrin", "--render", "x", "-h", "--version"}, Mode::Help, true},
      {{"quorrin", "--bench", "--version"}, Mode::Version, true},
      {{"quorrin", "--Help", "-help", "--version=1", "-H"}, Mode::Serve, true},
      // The program's own path is matched like any other argument.
      {{"--probe"}, Mode::Probe, true},
  };
  for (const Case& c : cases) {
    CommandLine line = read_command_line(c.arguments);
    std::string given = fmt::format("{}", fmt::join(c.arguments, " "));
    EXPECT_EQ(line.mode, c.mode) << given;
    EXPECT_EQ(line.previews, c.previews) << given;
    EXPECT_EQ(line.denoise, c.denoise) << given;
  }
}

}  // namespace
}  // namespace quorrin
