#include "base/progress.h"

#include <gtest/gtest.h>

namespace quorrin {
namespace {

TEST(ProgressLine, SamplesTimeAndWhatIsLeft) {
  struct Case {
    std::uint64_t done;
    std::optional<std::uint64_t> target;
    double elapsed;
    std::optional<double> left;
    std::string line;
  } cases[] = {
      {12, 256, 3.44, 69.9, "12/256 samples  3.4 s  about 70 s left"},
      {40, std::nullopt, 12.06, 2.0, "40 samples  12.1 s  about 2 s left"},
      {0, 16, 0.0, std::nullopt, "0/16 samples  0.0 s"},
      {9, 8, 1.0, -0.4, "9/8 samples  1.0 s  about 0 s left"},  // never a negative time
  };
  for (const Case& c : cases) EXPECT_EQ(progress_line(c.done, c.target, c.elapsed, c.left), c.line);
}

}  // namespace
}  // namespace quorrin
