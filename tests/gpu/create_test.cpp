#include <gtest/gtest.h>

#include "gpu/renderer.h"

namespace quorrin::gpu {
namespace {

TEST(Renderer, OpensTheDeviceWithTheTwoFirstPipelines) {
  auto created = Renderer::create();
  ASSERT_TRUE(created) << created.error();
  Renderer& r = *created;
  EXPECT_TRUE(r.description.ends_with("(Vulkan, BVH walk)")) << r.description;
  EXPECT_EQ(r.pipelines().size(), 2u);
  EXPECT_TRUE(r.pipelines().contains(0) && r.pipelines().contains(15));
  EXPECT_EQ(r.top_root(), bvh::NO_NODE);
  EXPECT_FALSE(r.target().has_value());
  EXPECT_EQ(r.failure(), std::nullopt);
}

}  // namespace
}  // namespace quorrin::gpu
