#include <gtest/gtest.h>

#include <algorithm>

#include "gpu/inspection.h"
#include "gpu/kernel.h"
#include "gpu/renderer.h"

namespace quorrin::gpu {
namespace {

TEST(Renderer, OpensTheDeviceWithTheTwoFirstPipelines) {
  auto created = Renderer::create();
  ASSERT_TRUE(created) << created.error();
  Renderer& r = *created;
  EXPECT_TRUE(r.description().ends_with("(Vulkan, BVH walk)")) << r.description();
  const Inspection look(r);
  EXPECT_EQ(look.pipelines().size(), 2u);
  EXPECT_TRUE(look.pipelines().contains(0) && look.pipelines().contains(15));
  EXPECT_EQ(look.top_root(), bvh::NO_NODE);
  EXPECT_FALSE(r.read_frame().has_value());  // no view yet
  EXPECT_FALSE(r.read_values(Values::Accumulation).has_value());
  EXPECT_EQ(r.failure(), std::nullopt);
}

// Every WebGPU device allows eight storage buffers a stage: the kernel needs no more unless it
// keeps the denoiser's guides, and its text declares the guide buffer only then.
TEST(Layout, TheKernelUsesEightStorageBuffersAndTheGuidesOneMore) {
  auto storage_buffers = [](bool guides) {
    auto entries = layout_entries(guides);
    return std::count_if(entries.begin(), entries.end(), [](const WGPUBindGroupLayoutEntry& e) {
      return e.buffer.type == WGPUBufferBindingType_Storage ||
             e.buffer.type == WGPUBufferBindingType_ReadOnlyStorage;
    });
  };
  EXPECT_EQ(storage_buffers(false), 8);
  EXPECT_EQ(storage_buffers(true), 9);
  EXPECT_EQ(kernel_source(false).find("var<storage, read_write> guides"), std::string::npos);
  EXPECT_NE(kernel_source(true).find("var<storage, read_write> guides"), std::string::npos);
}

}  // namespace
}  // namespace quorrin::gpu
