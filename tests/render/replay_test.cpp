#include "render/replay.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/encode.h"

namespace quorrin::render {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes u32s(std::initializer_list<std::uint32_t> values) {
  Bytes bytes(values.size() * 4);
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const Bytes VIEW = framed(KIND_VIEW, u32s({32, 16}));

TEST(Replay, KindsAboveNinetyNineAreSkippedWithoutDecodingAndNotCounted) {
  Scene scene;
  const Bytes recording =
      joined({framed(101, Bytes(3, 0xee)), VIEW, framed(102, {}), framed(KIND_FRAME_ACK, u32s({1})),
              framed(100, Bytes(9, 0xff)), framed(KIND_QUIT, {}), framed(255, {1})});
  auto applied = replay(recording, scene);
  ASSERT_TRUE(applied) << applied.error();
  EXPECT_EQ(*applied, 3u);  // the view, the acknowledgement and the quit
  EXPECT_TRUE(scene.view_known());
  EXPECT_EQ(scene.view_width(), 32u);
  EXPECT_EQ(scene.view_height(), 16u);
}

TEST(Replay, AnEmptyRecordingAppliesNothing) {
  Scene scene;
  auto applied = replay({}, scene);
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, 0u);
  EXPECT_FALSE(scene.view_known());
}

TEST(Replay, Failures) {
  const std::string cut = "the file ends inside a message";
  Bytes view_cut = VIEW;
  view_cut.pop_back();
  Bytes frame_cut = framed(102, Bytes(23, 0));
  frame_cut.resize(20);
  struct Case {
    const char* name;
    Bytes recording;
    std::string error;
  } cases[] = {
      {"one byte of a length", joined({VIEW, {9}}), cut},
      {"a length and no kind", joined({VIEW, u32s({1})}), cut},
      {"length 0", joined({VIEW, u32s({0}), Bytes(8, 0)}), cut},
      {"the last payload one byte short", joined({VIEW, view_cut}), cut},
      {"a skipped kind cut short", joined({VIEW, frame_cut}), cut},
      {"kind 99 is decoded", framed(99, {}), "unknown message kind 99"},
      {"kind 0", framed(0, {}), "unknown message kind 0"},
      {"a view of zero width", framed(KIND_VIEW, u32s({0, 16})), "view 0x16"},
      {"a payload short of a field", framed(KIND_VIEW, u32s({32})),
       "message ends inside view height"},
      {"stray bytes", framed(KIND_VIEW, u32s({32, 16, 7})), "4 stray bytes after message"},
  };
  for (const Case& c : cases) {
    Scene scene;
    auto applied = replay(c.recording, scene);
    ASSERT_FALSE(applied) << c.name;
    EXPECT_EQ(applied.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace quorrin::render
