// The upload fuzz target's corpus, replayed: every input runs through the renderer's CPU work
// (in the sanitizer build under AddressSanitizer and UndefinedBehaviorSanitizer).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "upload_steps.h"

namespace quorrin {
namespace {

TEST(UploadCorpus, EveryInputRunsThrough) {
  std::size_t inputs = 0, applied = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUORRIN_UPLOAD_CORPUS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(file), {}};
    applied += run_upload_steps(input);
    ++inputs;
  }
  EXPECT_GT(inputs, 0u);
  EXPECT_GT(applied, 0u);
}

}  // namespace
}  // namespace quorrin
