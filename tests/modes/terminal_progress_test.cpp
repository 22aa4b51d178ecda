// Progress of the offline modes: on a terminal a line rewritten in place, elsewhere nothing
// (the other tests of these modes see an empty standard error).
#include <gtest/gtest.h>

#include "process.h"

namespace quorrin::test {
namespace {

TEST(Progress, OnATerminalTheLineIsRewrittenAndClearedBeforeTheReport) {
  const std::string folder = scratch_folder();
  write_bytes(folder + "scene.bin", recording(sphere_scene(16)));
  struct Case {
    std::vector<std::string> arguments;
    std::string first;  // the line after the first call (8 passes; --render times 1 alone)
    std::string report_start;
  } cases[] = {
      {{"--render", folder + "scene.bin"}, "\r\x1b[K1/16 samples  ", "{\"world\":"},
      {{"--bench", "--size", "32x18", "--segments", "4", "--samples", "17", "--seconds", "600"},
       "\r\x1b[K8/16 samples  ",
       "adapter      "},
  };
  for (const Case& c : cases) {
    const Ran ran = run_executable(c.arguments, folder, {.error = true});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(ran.err.starts_with(c.first)) << ran.err;
    EXPECT_NE(ran.err.find(" s left"), std::string::npos) << ran.err;
    EXPECT_TRUE(ran.err.ends_with("\r\x1b[K")) << ran.err;  // nothing left on the line
    EXPECT_TRUE(ran.out.starts_with(c.report_start)) << ran.out;
  }
}

}  // namespace
}  // namespace quorrin::test
