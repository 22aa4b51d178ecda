// The decode fuzz target's corpus, replayed through the fuzz oracle: the seeds, valid messages
// of every kind, each of which must decode and write back, and the inputs the fuzzer kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "decode_oracle.h"
#include "protocol/decode.h"

namespace quorrin {
namespace {

TEST(DecodeCorpus, EverySeedPassesTheOracle) {
  std::set<int> kinds;
  for (const auto& entry : std::filesystem::directory_iterator(QUORRIN_DECODE_CORPUS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(file), {}};
    ASSERT_FALSE(input.empty()) << entry.path();
    EXPECT_EQ(check_decode(input), "") << entry.path();
    Decoded<Inbound> decoded = decode(input[0], std::span(input).subspan(1));
    EXPECT_TRUE(decoded.ok()) << entry.path() << ": " << (decoded ? "" : decoded.error().text());
    kinds.insert(input[0]);
  }
  for (int kind = 1; kind <= 20; ++kind)
    EXPECT_TRUE(kinds.contains(kind)) << "no seed of kind " << kind;
}

TEST(DecodeCorpus, EveryInputTheFuzzerKeptPassesTheOracle) {
  std::size_t inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QUORRIN_DECODE_CORPUS "_found")) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(file), {}};
    EXPECT_EQ(check_decode(input), "") << entry.path();
    ++inputs;
  }
  EXPECT_GT(inputs, 0u);
}

}  // namespace
}  // namespace quorrin
