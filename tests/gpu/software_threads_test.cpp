#include "gpu/software_threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

namespace quorrin::gpu {
namespace {

TEST(SoftwareThreads, FourWorkersPerCoreUnlessTheUserChose) {
  unsetenv("LP_NUM_THREADS");
  spread_software_dispatches();
  const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
  EXPECT_EQ(std::string(getenv("LP_NUM_THREADS")), std::to_string(std::min(4 * cores, 32u)));

  setenv("LP_NUM_THREADS", "1", 1);
  spread_software_dispatches();
  EXPECT_EQ(std::string(getenv("LP_NUM_THREADS")), "1");
  unsetenv("LP_NUM_THREADS");
}

}  // namespace
}  // namespace quorrin::gpu
