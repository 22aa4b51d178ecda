#include "main/command_line.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace quorrin {
namespace {

TEST(ReadCommandLine, ModesAndTheirPrecedence) {
  struct Case {
    std::vector<std::string> arguments;
    Mode mode;
    bool force_bvh;
  } cases[] = {
      {{"quorrin"}, Mode::Serve, false},
      {{"quorrin", "--bvh"}, Mode::Serve, true},
      {{"quorrin", "--probe", "--bvh"}, Mode::Probe, true},
      {{"quorrin", "--bvh", "--probe"}, Mode::Probe, true},
      {{"quorrin", "--render", "--bench"}, Mode::Bench, false},
      {{"quorrin", "--render", "--probe"}, Mode::Probe, false},
      {{"quorrin", "--bench", "--probe"}, Mode::Probe, false},
      {{"quorrin", "--render", "in.bin"}, Mode::Render, false},
      // Only whole arguments count: no attached values, single dashes or other cases.
      {{"quorrin", "--probe=1", "-probe", "--BVH", "--Bench"}, Mode::Serve, false},
      {{"quorrin", "--probe", "--help"}, Mode::Help, false},
      {{"quorrin", "--render", "x", "-h", "--version"}, Mode::Help, false},
      {{"quorrin", "--bench", "--version"}, Mode::Version, false},
      {{"quorrin", "--Help", "-help", "--version=1", "-H"}, Mode::Serve, false},
      // The program's own path is matched like any other argument.
      {{"--probe"}, Mode::Probe, false},
  };
  for (const Case& c : cases) {
    CommandLine line = read_command_line(c.arguments);
    std::string given = fmt::format("{}", fmt::join(c.arguments, " "));
    EXPECT_EQ(line.mode, c.mode) << given;
    EXPECT_EQ(line.force_bvh, c.force_bvh) << given;
  }
}

}  // namespace
}  // namespace quorrin
