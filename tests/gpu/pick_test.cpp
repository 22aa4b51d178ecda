// The adapter choice over made-up adapter lists.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "gpu/pick.h"

namespace quorrin::gpu {
namespace {

constexpr auto Discrete = WGPUAdapterType_DiscreteGPU;
constexpr auto Integrated = WGPUAdapterType_IntegratedGPU;
constexpr auto Cpu = WGPUAdapterType_CPU;
constexpr auto Unknown = WGPUAdapterType_Unknown;
constexpr auto Vulkan = WGPUBackendType_Vulkan;
constexpr auto Gl = WGPUBackendType_OpenGL;
constexpr auto Null = WGPUBackendType_Null;

struct Case {
  const char* what;
  std::vector<AdapterSummary> adapters;
  bool force_bvh;
  std::optional<std::size_t> index;  // nothing: "no GPU"
  Walk walk = Walk::Bvh;
};

TEST(Pick, FollowsTheAdapterRules) {
  const std::vector<Case> cases = {
      {"discrete beats integrated", {{"i", Integrated, Vulkan}, {"d", Discrete, Gl}}, false, 1},
      {"Vulkan breaks a type tie", {{"v", Integrated, Vulkan}, {"g", Integrated, Gl}}, false, 0},
      {"equal scores: the later one",
       {{"a", Integrated, Vulkan}, {"b", Integrated, Vulkan}}, false, 1},
      {"ray queries win over the score",
       {{"d", Discrete, Vulkan}, {"i", Integrated, Gl, true}}, false, 1, Walk::Query},
      {"best of those with ray queries",
       {{"i", Integrated, Vulkan, true}, {"d", Discrete, Gl, true}, {"x", Discrete, Vulkan}},
       false, 1, Walk::Query},
      {"forced BVH ignores ray queries",
       {{"d", Discrete, Vulkan}, {"i", Integrated, Gl, true}}, true, 0},
      {"forced BVH on the ray-query adapter", {{"d", Discrete, Vulkan, true}}, true, 0},
      {"a GPU beats a software adapter", {{"cpu", Cpu, Vulkan}, {"u", Unknown, Gl}}, false, 1},
      {"software adapter as the last resort", {{"cpu", Cpu, Vulkan}}, false, 0},
      {"last resort, forced BVH", {{"gl", Cpu, Gl}, {"cpu", Cpu, Vulkan}}, true, 1},
      {"the Null backend never qualifies", {{"null", Cpu, Null}}, false, std::nullopt},
      {"no adapters", {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto choice = pick(c.adapters, c.force_bvh);
    ASSERT_EQ(choice.has_value(), c.index.has_value());
    if (!choice) continue;
    EXPECT_EQ(choice->index, *c.index);
    EXPECT_EQ(choice->walk, c.walk);
  }
}

TEST(Pick, DescribesAdapterBackendAndWalk) {
  EXPECT_EQ(describe({"llvmpipe", Cpu, Vulkan}, Walk::Bvh), "llvmpipe (Vulkan, BVH walk)");
  EXPECT_EQ(describe({"M3", Integrated, WGPUBackendType_Metal, true}, Walk::Query),
            "M3 (Metal, ray queries)");
  EXPECT_EQ(describe({"", Discrete, WGPUBackendType_D3D12}, Walk::Bvh), "WebGPU (Dx12, BVH walk)");
  EXPECT_EQ(describe({"gl", Discrete, WGPUBackendType_OpenGLES}, Walk::Bvh), "gl (Gl, BVH walk)");
}

}  // namespace
}  // namespace quorrin::gpu
