// The adapter choice over made-up adapter lists.
#include "gpu/pick.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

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
  std::optional<std::size_t> index;  // nothing: "no GPU"
};

TEST(Pick, FollowsTheAdapterRules) {
  const std::vector<Case> cases = {
      {"discrete beats integrated", {{"i", Integrated, Vulkan}, {"d", Discrete, Gl}}, 1},
      {"Vulkan breaks a type tie", {{"v", Integrated, Vulkan}, {"g", Integrated, Gl}}, 0},
      {"equal scores: the later one", {{"a", Integrated, Vulkan}, {"b", Integrated, Vulkan}}, 1},
      {"a GPU beats a software adapter", {{"cpu", Cpu, Vulkan}, {"u", Unknown, Gl}}, 1},
      {"software adapter as the last resort", {{"cpu", Cpu, Vulkan}}, 0},
      {"the better software adapter", {{"gl", Cpu, Gl}, {"cpu", Cpu, Vulkan}}, 1},
      {"the Null backend never qualifies", {{"null", Cpu, Null}}, std::nullopt},
      {"no adapters", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pick(c.adapters), c.index);
  }
}

TEST(Pick, DescribesAdapterBackendAndWalk) {
  EXPECT_EQ(describe({"llvmpipe", Cpu, Vulkan}), "llvmpipe (Vulkan, BVH walk)");
  EXPECT_EQ(describe({"M3", Integrated, WGPUBackendType_Metal}), "M3 (Metal, BVH walk)");
  EXPECT_EQ(describe({"", Discrete, WGPUBackendType_D3D12}), "WebGPU (Dx12, BVH walk)");
  EXPECT_EQ(describe({"gl", Discrete, WGPUBackendType_OpenGLES}), "gl (Gl, BVH walk)");
}

}  // namespace
}  // namespace quorrin::gpu
