#include "base/arguments.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorrin {
namespace {

TEST(OptionValue, FirstOccurrenceAndTheArgumentAfterIt) {
  Arguments args{"quorrin", "--samples", "16", "--samples", "32", "--out"};
  EXPECT_EQ(option_value(args, "--samples"), "16");
  EXPECT_EQ(option_value(args, "--out"), std::nullopt);  // given last: no value
  EXPECT_EQ(option_value(args, "--size"), std::nullopt);
  EXPECT_TRUE(has_option(args, "--out"));
  EXPECT_FALSE(has_option(args, "--Out"));
}

TEST(ParseU32, DigitsWithAnOptionalPlus) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"0", 0u},
      {"+16", 16u},
      {"4294967295", 4294967295u},
      {"4294967296", {}},
      {"-1", {}},
      {"", {}},
      {"+", {}},
      {" 5", {}},
      {"5 ", {}},
      {"1e3", {}},
      {"00000000000012", 12u},
      {"++1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_u32(c.text), c.value) << '"' << c.text << '"';
}

TEST(ParseF32, CommonFloatSpellings) {
  struct Case {
    const char* text;
    std::optional<float> value;
  } cases[] = {
      {"1.5", 1.5f}, {"-2", -2.0f}, {"+.5", 0.5f}, {"3.", 3.0f}, {"1e-3", 1e-3f}, {"2E2", 200.0f},
      {"", {}},      {" 1", {}},    {"1 ", {}},    {"0x10", {}}, {"1,5", {}},     {"abc", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_f32(c.text), c.value) << '"' << c.text << '"';
  EXPECT_TRUE(std::isinf(*parse_f32("inf")));
  EXPECT_TRUE(std::isinf(*parse_f32("-Infinity")));
  EXPECT_TRUE(std::isnan(*parse_f32("NaN")));
  EXPECT_EQ(parse_f32("nan(1)"), std::nullopt);
}

}  // namespace
}  // namespace quorrin
