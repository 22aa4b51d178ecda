// Without a Vulkan driver every mode that opens the device says so in two lines: the error
// and how to get a driver, and nothing of what the loader or the GPU library found.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/device.h"
#include "process.h"

namespace quorrin::test {
namespace {

TEST(NoDriver, EachModeGivesStatusTwoAndNamesHowToGetADriver) {
  const std::string folder = scratch_folder();
  write_bytes(folder + "scene.bin", recording(sphere_scene(1)));
  setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);  // the loader finds no driver
  const std::vector<std::vector<std::string>> modes = {
      {"--probe"}, {"--render", folder + "scene.bin"}, {"--bench", "--size", "8x8"}};
  for (const std::vector<std::string>& arguments : modes) {
    const Ran ran = run_executable(arguments, folder);
    EXPECT_EQ(ran.status, 2) << arguments[0];
    EXPECT_EQ(ran.out, "") << arguments[0];
    EXPECT_EQ(ran.err, fmt::format("no GPU\n{}\n", gpu::NO_GPU_HINT)) << arguments[0];
  }
  unsetenv("VK_ICD_FILENAMES");
  // With the driver back the probe prints its line and nothing else.
  const Ran probe = run_executable({"--probe"}, folder);
  EXPECT_EQ(probe.status, 0);
  EXPECT_EQ(probe.err, "");
}

}  // namespace
}  // namespace quorrin::test
