/*
 * Checks how lights become GPU records. gather_lamps turns the incoming lights into one array with
 * rectangles in front and counts the rectangles it kept. light_records then joins those records
 * with emitters into the buffer contents. Each test builds lights with a small helper, runs one or
 * both steps and compares the resulting records.
 */
#include "upload/lamps.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace quorrin::upload {
namespace {

// The tag travels in the red channel, so a test can tell afterwards which light ended up where.
// The half edges give a non-zero area, so a rectangle is kept unless a test changes them.
Light lamp(LightKind kind, float tag) {
  Light l;
  l.kind = kind;
  l.radiance = {tag, 0, 0};
  l.rect_half_width = {0.5f, 0, 0};
  l.rect_half_height = {0, 0, 2};
  return l;
}

std::vector<float> tags(const Lamps& lamps) {
  std::vector<float> t;
  for (const GpuLight& g : lamps.records) t.push_back(g.radiance[0]);
  return t;
}

TEST(Lamps, RectLampsComeFirstAndDegenerateOnesAreDropped) {
  const LightKind P = LightKind::Point, R = LightKind::Rect;
  std::vector<Light> lights = {lamp(P, 1), lamp(R, 2), lamp(P, 3), lamp(R, 4), lamp(R, 5)};
  Lamps lamps = gather_lamps(lights);
  EXPECT_EQ(tags(lamps), (std::vector<float>{2, 4, 5, 1, 3}));
  EXPECT_EQ(lamps.rect_lamps, 3u);

  lights[1].rect_half_width = {0, 0, 0};       // zero area
  lights[3].rect_half_height = {1e30f, 0, 0};  // the area overflows
  lights[3].rect_half_width = {1e30f, 0, 0};
  lamps = gather_lamps(lights);
  // Tags 2 and 4 are gone while the survivors keep their order, and rect_lamps counts the
  // rectangles kept, not those sent.
  EXPECT_EQ(tags(lamps), (std::vector<float>{5, 1, 3}));
  EXPECT_EQ(lamps.rect_lamps, 1u);
}

TEST(Lamps, RecordsCarryTheLampAsTheKernelReadsIt) {
  Light rect = lamp(LightKind::Rect, 7);
  rect.position = {1, 2, 3};
  rect.direction = {0, 0, -4};
  rect.range = 9;
  rect.cos_inner = 0.9f;
  rect.cos_outer = 0.8f;
  rect.radius = 0.1f;
  rect.decay = 2;
  rect.seen = true;
  // Copying the rectangle leaves kind and seen as the only inputs that differ, so other
  // differences between the two records come from the kind.
  Light spot = rect;
  spot.kind = LightKind::Spot;
  spot.seen = false;

  Lamps lamps = gather_lamps(std::vector<Light>{spot, rect});
  ASSERT_EQ(lamps.records.size(), 2u);
  const GpuLight& r = lamps.records[0];
  const GpuLight& s = lamps.records[1];
  using V3 = std::array<float, 3>;
  EXPECT_EQ(r.radiance, (V3{7, 0, 0}));
  EXPECT_EQ(r.kind, 3);
  EXPECT_EQ(r.position, (V3{1, 2, 3}));
  EXPECT_EQ(r.range, 9);
  // The sent direction divided by its length 4. The half edges play no part, as their cross
  // product lies along y.
  EXPECT_EQ(r.direction, (V3{0, 0, -1}));  // unit normal
  EXPECT_EQ(r.cos_outer, 0.8f);
  EXPECT_EQ((std::array{r.cos_inner, r.radius, r.decay}), (std::array{0.9f, 0.1f, 2.0f}));
  EXPECT_EQ(r.half_width, (V3{0.5f, 0, 0}));
  EXPECT_EQ(r.seen, 1);
  EXPECT_EQ(r.half_height, (V3{0, 0, 2}));
  EXPECT_EQ(r.area, 4);  // 4 × 0.5 × 2
  EXPECT_EQ(s.radiance, (V3{7, 0, 0}));
  EXPECT_EQ(s.kind, 2);
  EXPECT_EQ(s.direction, (V3{0, 0, -4}));  // as sent
  EXPECT_EQ(s.cos_outer, 0.8f);
  EXPECT_EQ(s.half_width, (V3{0.5f, 0, 0}));
  EXPECT_EQ(s.seen, 0);
  EXPECT_EQ(s.half_height, (V3{0, 0, 2}));
  // A spot carries the half edges along but gets no area from them.
  EXPECT_EQ(s.area, 0);
}

TEST(Lamps, LightBufferHoldsLampsThenEmittersOrOneZeroRecord) {
  auto empty = light_records({}, {});
  ASSERT_EQ(empty.size(), 1u);
  const GpuLight zero{};
  // Compares raw bytes, so a non-zero value in any field fails.
  EXPECT_EQ(std::memcmp(&empty[0], &zero, sizeof zero), 0);

  Lamps lamps = gather_lamps(std::vector<Light>{lamp(LightKind::Point, 1)});
  GpuEmitter emitter;
  emitter.a = {1, 2, 3};
  auto both = light_records(lamps.records, std::vector<GpuEmitter>{emitter, emitter});
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both[0].kind, 1);
  EXPECT_EQ(both[2].kind, EMITTER_KIND);
  EXPECT_EQ(both[2].position, (std::array<float, 3>{1, 2, 3}));
}

}  // namespace
}  // namespace quorrin::upload
