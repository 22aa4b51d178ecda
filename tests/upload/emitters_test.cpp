#include "upload/emitters.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "upload/alias_table.h"
#include "upload/material_records.h"

namespace quorrin::upload {
namespace {

// A unit quad in the xy plane as two triangles, then a degenerate third one.
Mesh quad(bool uvs) {
  Mesh m;
  const float positions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const std::uint32_t indices[] = {0, 1, 2, 0, 2, 3, 1, 1, 2};
  m.positions.assign(std::begin(positions), std::end(positions));
  m.indices.assign(std::begin(indices), std::end(indices));
  if (uvs) {
    const float uv[] = {0, 0, 1, 0, 1, 1, 0, 1};
    m.uvs.emplace(std::begin(uv), std::end(uv));
  }
  return m;
}

Material emissive(float r, float g, float b, float intensity) {
  Material m;
  m.emissive = {r, g, b, intensity};
  return m;
}

// Scale by 2 along x and 3 along y, then move by (10, 20, 30).
constexpr std::array<float, 12> STRETCH = {2, 0, 0, 10, 0, 3, 0, 20, 0, 0, 1, 30};

TEST(Emitters, TrianglesInWorldSpaceWithUvsMaterialAndAliasCells) {
  const Mesh mesh = quad(true);
  const Material light = emissive(1, 1, 1, 2);  // luminance 2
  const std::vector<PlacedEmitter> placed = {{STRETCH, &mesh, &light, 5}};
  Emitters e = collect_emitters(placed);
  ASSERT_EQ(e.records.size(), 2u);   // the degenerate triangle is skipped
  EXPECT_FLOAT_EQ(e.weight, 12.0f);  // two triangles of area 3, brightness 2

  const GpuEmitter& t = e.records[1];  // corners 0, 2, 3
  using V2 = std::array<float, 2>;
  using V3 = std::array<float, 3>;
  EXPECT_EQ(t.a, (V3{10, 20, 30}));
  EXPECT_EQ(t.b, (V3{12, 23, 30}));
  EXPECT_EQ(t.c, (V3{10, 23, 30}));
  EXPECT_EQ(t.material, 5);
  EXPECT_EQ(t.uv_a, (V2{0, 0}));
  EXPECT_EQ(t.uv_b, (V2{1, 1}));
  EXPECT_EQ(t.uv_c, (V2{0, 1}));
  EXPECT_EQ(t.kind, EMITTER_KIND);

  // Equal weights: every cell keeps itself.
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(e.records[i].keep, 1.0f);
    EXPECT_EQ(e.records[i].other, static_cast<float>(i));
  }
}

TEST(Emitters, WeightsFollowAreaTimesBrightnessAcrossInstances) {
  const Mesh plain = quad(false);
  const Material dim = emissive(1, 0, 0, 1);      // 0.2126
  const Material bright = emissive(0, 2, -5, 1);  // 1.4304: negative channels count 0
  const std::vector<PlacedEmitter> placed = {
      {STRETCH, &plain, &dim, 0}, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, &plain, &bright, 1}};
  Emitters e = collect_emitters(placed);
  ASSERT_EQ(e.records.size(), 4u);
  for (const auto& uv : {e.records[0].uv_a, e.records[0].uv_b, e.records[0].uv_c})
    EXPECT_EQ(uv, (std::array<float, 2>{0, 0}));  // no uvs: zeros
  const std::vector<double> weights = {3 * double{0.2126f}, 3 * double{0.2126f},
                                       0.5 * double{0.7152f * 2}, 0.5 * double{0.7152f * 2}};
  auto cells = alias_table(weights);
  ASSERT_TRUE(cells);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(e.records[i].keep, (*cells)[i].keep) << i;
    EXPECT_EQ(e.records[i].other, static_cast<float>((*cells)[i].other)) << i;
  }
  EXPECT_FLOAT_EQ(e.weight, static_cast<float>(weights[0] + weights[1] + weights[2] + weights[3]));
}

TEST(Emitters, NothingEmitsWithoutIntensityOrPositiveColour) {
  const Mesh mesh = quad(true);
  const Material cases[] = {emissive(1, 1, 1, 0), emissive(-1, 0, -2, 3), emissive(0, 0, 0, 5)};
  for (const Material& m : cases) {
    const std::vector<PlacedEmitter> placed = {{STRETCH, &mesh, &m, 0}};
    Emitters e = collect_emitters(placed);
    EXPECT_TRUE(e.records.empty());
    EXPECT_EQ(e.weight, 0.0f);
  }
  EXPECT_TRUE(collect_emitters({}).records.empty());
}

TEST(Emitters, AnEmissionBeyondF32KeepsWeightsCellsAndRecordsFinite) {
  const Mesh mesh = quad(false);
  const Material huge = emissive(3e38f, 3e38f, 3e38f, 10);  // colour × intensity overflows f32
  const Material normal = emissive(1, 1, 1, 1);
  const std::vector<PlacedEmitter> placed = {
      {STRETCH, &mesh, &huge, 0}, {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, &mesh, &normal, 1}};
  Emitters e = collect_emitters(placed);
  ASSERT_EQ(e.records.size(), 4u);
  EXPECT_EQ(e.weight, FLT_MAX);
  for (const GpuEmitter& r : e.records) {
    const float keep = r.keep, other = r.other;
    EXPECT_TRUE(keep >= 0 && keep <= 1) << keep;  // false for a NaN
    EXPECT_TRUE(other >= 0 && other < 4) << other;
  }
  // The normal emitter's cells hand almost all of their share to the huge one's.
  for (std::size_t i : {2, 3}) {
    EXPECT_LT(e.records[i].keep, 1e-30f);
    EXPECT_LT(e.records[i].other, 2.0f);
  }

  const GpuMaterial record = gpu_material(huge, {}, {});
  for (int c = 0; c < 3; ++c)
    EXPECT_TRUE(std::isfinite(record.emissive[c] * record.emissive_intensity)) << c;
  EXPECT_EQ(gpu_material(normal, {}, {}).emissive[0], 1.0f);
}

TEST(Emitters, OneTriangleOverTheCapLeavesNone) {
  static_assert(MAX_EMITTERS == 1u << 20);
  const Mesh mesh = quad(false);  // two emitting triangles per instance
  const Material light = emissive(1, 1, 1, 1);
  const PlacedEmitter one = {STRETCH, &mesh, &light, 0};
  const std::vector<PlacedEmitter> two = {one, one}, three = {one, one, one};
  EXPECT_EQ(collect_emitters(two, 4).records.size(), 4u);
  Emitters over = collect_emitters(three, 5);
  EXPECT_TRUE(over.records.empty());
  EXPECT_EQ(over.weight, 0.0f);
}

}  // namespace
}  // namespace quorrin::upload
