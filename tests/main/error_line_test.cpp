#include "main/error_line.h"

#include <gtest/gtest.h>

namespace quorrin {
namespace {

TEST(OneLine, LineBreaksAndTheirIndentationBecomeOneBlank) {
  struct Case {
    std::string text, line;
  } cases[] = {
      {"unknown message kind 200", "unknown message kind 200"},
      {"Error while validating.\n - While calling [Queue].Submit()\n",
       "Error while validating. - While calling [Queue].Submit()"},
      {"a  \r\n\n    b\tc", "a b\tc"},
      {"\n\nleading", "leading"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(one_line(c.text), c.line) << c.text;
}

}  // namespace
}  // namespace quorrin
