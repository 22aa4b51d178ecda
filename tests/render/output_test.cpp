#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "render/picture_file.h"
#include "render/report.h"

namespace quorrin::render {
namespace {

TEST(Pfm, TwoByOnePictureLayout) {
  std::vector<Rgb> pixels = {{1, 2, 3}, {4, 5, 6}};
  std::vector<std::uint8_t> bytes = pfm_bytes(2, 1, pixels);
  const std::string header = "PF\n2 1\n-1.0\n";
  ASSERT_EQ(bytes.size(), header.size() + 24);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);
  float values[6];
  std::memcpy(values, bytes.data() + header.size(), sizeof values);
  EXPECT_EQ(std::vector<float>(values, values + 6), (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(Pfm, RowsGoBottomFirst) {
  std::vector<Rgb> pixels = {{1, 1, 1}, {2, 2, 2}};  // a 1 x 2 picture, top row first
  std::vector<std::uint8_t> bytes = pfm_bytes(1, 2, pixels);
  float first;
  std::memcpy(&first, bytes.data() + std::string("PF\n1 2\n-1.0\n").size(), 4);
  EXPECT_EQ(first, 2.0f);
}

TEST(Composite, PremultipliedColourOverTheBackdrop) {
  std::vector<float> rgba = {0.5f, 0.25f, 0.0f, 0.5f, 0, 0, 0, 0};
  std::vector<Rgb> out = composite(rgba, {1, 1, 1});
  EXPECT_FLOAT_EQ(out[0].r, 1.0f);
  EXPECT_FLOAT_EQ(out[0].g, 0.75f);
  EXPECT_FLOAT_EQ(out[0].b, 0.5f);
  EXPECT_FLOAT_EQ(out[1].g, 1.0f);  // a miss shows the backdrop
}

TEST(Report, QuotedTextIsValidJson) {
  struct Case {
    std::string text, json;
  } cases[] = {
      {"plain/path.bin", "\"plain/path.bin\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tcr\rlf\n", "\"tab\\tcr\\rlf\\n\""},
      {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
      {"\x7f", "\"\\u007f\""},
      {"café", "\"café\""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_text(c.text), c.json);
}

TEST(Report, LineWithEveryKey) {
  Report r{"w.bin", "llvmpipe (Vulkan, BVH walk)", 2, 1, 7, 16, 1.23456, 99.5, 3.2, "", {}};
  EXPECT_EQ(report_line(r),
            "{\"world\":\"w.bin\",\"adapter\":\"llvmpipe (Vulkan, BVH walk)\",\"width\":2,"
            "\"height\":1,\"messages\":7,\"samples\":16,\"ms_per_sample\":1.235,\"device_ms\":100,"
            "\"sync_ms\":3,\"out\":\"\",\"phases_ms\":{}}");
  r.phases.add("read", 2.4);
  r.phases.add("trees", 10.6);
  r.phases.add("read", 1);
  EXPECT_THAT(report_line(r), ::testing::EndsWith(",\"phases_ms\":{\"read\":3,\"trees\":11}}"));
}

}  // namespace
}  // namespace quorrin::render
