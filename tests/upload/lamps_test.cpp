#include "gpu/lamps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorrin::gpu {
namespace {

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
  for (const GpuLight& g : lamps.records) t.push_back(g.radiance_kind[0]);
  return t;
}

TEST(Lamps, RectLampsComeFirstAndDegenerateOnesAreDropped) {
  const LightKind P = LightKind::Point, R = LightKind::Rect;
  std::vector<Light> lights = {lamp(P, 1), lamp(R, 2), lamp(P, 3), lamp(R, 4), lamp(R, 5)};
  Lamps lamps = gather_lamps(lights);
  EXPECT_EQ(tags(lamps), (std::vector<float>{2, 4, 5, 1, 3}));
  EXPECT_EQ(lamps.rect_lamps, 3u);

  lights[1].rect_half_width = {0, 0, 0};         // zero area
  lights[3].rect_half_height = {1e30f, 0, 0};    // the area overflows
  lights[3].rect_half_width = {1e30f, 0, 0};
  lamps = gather_lamps(lights);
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
  Light spot = rect;
  spot.kind = LightKind::Spot;
  spot.seen = false;

  Lamps lamps = gather_lamps(std::vector<Light>{spot, rect});
  ASSERT_EQ(lamps.records.size(), 2u);
  const GpuLight& r = lamps.records[0];
  const GpuLight& s = lamps.records[1];
  auto row = [](const float (&v)[4]) { return std::vector<float>(v, v + 4); };
  EXPECT_EQ(row(r.radiance_kind), (std::vector<float>{7, 0, 0, 3}));
  EXPECT_EQ(row(r.position_range), (std::vector<float>{1, 2, 3, 9}));
  EXPECT_EQ(row(r.direction_cos_outer), (std::vector<float>{0, 0, -1, 0.8f}));  // unit normal
  EXPECT_EQ(row(r.extra), (std::vector<float>{0.9f, 0.1f, 2, 0}));
  EXPECT_EQ(row(r.half_width), (std::vector<float>{0.5f, 0, 0, 1}));
  EXPECT_EQ(row(r.half_height), (std::vector<float>{0, 0, 2, 4}));  // area 4 × 0.5 × 2
  EXPECT_EQ(row(s.radiance_kind), (std::vector<float>{7, 0, 0, 2}));
  EXPECT_EQ(row(s.direction_cos_outer), (std::vector<float>{0, 0, -4, 0.8f}));  // as sent
  EXPECT_EQ(row(s.half_width), (std::vector<float>{0.5f, 0, 0, 0}));
  EXPECT_EQ(row(s.half_height), (std::vector<float>{0, 0, 2, 0}));
}

TEST(Lamps, LightBufferHoldsLampsThenEmittersOrOneZeroRecord) {
  auto empty = light_records({}, {});
  ASSERT_EQ(empty.size(), 1u);
  const GpuLight zero{};
  EXPECT_EQ(std::memcmp(&empty[0], &zero, sizeof zero), 0);

  Lamps lamps = gather_lamps(std::vector<Light>{lamp(LightKind::Point, 1)});
  GpuLight emitter;
  emitter.radiance_kind[3] = 4;
  auto both = light_records(lamps.records, std::vector<GpuLight>{emitter, emitter});
  ASSERT_EQ(both.size(), 3u);
  EXPECT_EQ(both[0].radiance_kind[3], 1);
  EXPECT_EQ(both[2].radiance_kind[3], 4);
}

}  // namespace
}  // namespace quorrin::gpu
