// What a person at a terminal sees: the help, the version and the server's hint.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>

#include "process.h"

namespace quorrin::test {
namespace {

TEST(Usage, HelpAndVersionPrintOnStandardOutputAndEndWithZero) {
  const std::string folder = scratch_folder();
  const Ran help = run_executable({"--help"}, folder);
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("usage: quorrin")) << help.out;
  // Every option the modes read is explained, and so is every exit status.
  for (const char* named : {"--bvh",
                            "--no-preview",
                            "--probe",
                            "--render",
                            "--bench",
                            "--version",
                            "--size",
                            "--samples",
                            "--bounces",
                            "--brightest",
                            "--min-roughness",
                            "--detail",
                            "--no-emitter-sampling",
                            "--no-sky-sampling",
                            "--bands",
                            "--pace",
                            "--backdrop",
                            "--raw",
                            "--out",
                            ".png",
                            ".exr",
                            "--seconds",
                            "--segments",
                            "--sky",
                            "--counters",
                            "--split",
                            "--denoise",
                            "--noisy",
                            "--albedo",
                            "--normal",
                            "\n  0 ",
                            "\n  2 ",
                            "\n  3 ",
                            "\n  4 ",
                            "\n  101 "}) {
    EXPECT_NE(help.out.find(named), std::string::npos) << named;
  }

  // -h is the same, and the help wins over any mode; nothing else is started.
  EXPECT_EQ(run_executable({"--render", "missing.bin", "-h"}, folder).out, help.out);
  const Ran version = run_executable({"--probe", "--version"}, folder);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.err, "");
  EXPECT_TRUE(
      std::regex_match(version.out, std::regex(R"(quorrin \d+\.\d+\.\d+ \(protocol 3\)\n)")))
      << version.out;
}

TEST(Usage, TheServerStartedInATerminalSaysWhatItExpectsThenServes) {
  const std::string folder = scratch_folder();
  struct Case {
    Terminal terminal;
    std::string err;
  } cases[] = {
      {{.input = true},
       "quorrin reads binary messages from an editor on standard input; see quorrin --help\n"},
      {{}, ""},  // a host's pipe: not a word
  };
  for (const Case& c : cases) {
    const Ran ran = run_executable({}, folder, c.terminal);
    EXPECT_EQ(ran.status, 0);  // the end of input ends the server as usual
    EXPECT_EQ(ran.err, c.err);
    EXPECT_EQ(static_cast<std::uint8_t>(ran.out.at(4)), 101);  // the ready message all the same
  }
}

}  // namespace
}  // namespace quorrin::test
