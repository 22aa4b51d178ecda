// Opening the device, and how it captures GPU failures.
#include "gpu/device.h"

#include <gtest/gtest.h>

namespace quorrin::gpu {
namespace {

Device open() {
  auto opened = Device::open();
  if (!opened) ADD_FAILURE() << "no device: " << opened.error();
  return std::move(*opened);
}

// A buffer that cannot exist: mappable for reading and a storage buffer at once.
void make_invalid_buffer(const Device& device) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = label("invalid");
  descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_Storage;
  descriptor.size = 16;
  Buffer::adopt(wgpuDeviceCreateBuffer(device.get(), &descriptor));
}

TEST(Device, OpensOnTheMachinesAdapterWithItsOwnLimits) {
  Device device = open();
  EXPECT_FALSE(device.adapter().name.empty());
  WGPULimits limits{};
  ASSERT_EQ(wgpuDeviceGetLimits(device.get(), &limits), WGPUStatus_Success);
  EXPECT_EQ(limits.maxStorageBufferBindingSize, device.limits().maxStorageBufferBindingSize);
  EXPECT_EQ(limits.maxBufferSize, device.limits().maxBufferSize);
  EXPECT_EQ(limits.maxComputeWorkgroupsPerDimension,
            device.limits().maxComputeWorkgroupsPerDimension);
  device.wait();
  EXPECT_FALSE(device.failure());
}

// Features are asked for by the library's own numbers: a device opened with one compiles the
// WGSL that needs it, and a device opened without it refuses that WGSL.
TEST(Device, FeaturesAskedForEnableTheirWgsl) {
  struct Case {
    WGPUFeatureName feature;
    const char* wgsl;
  };
  const Case cases[] = {
      {WGPUFeatureName_ShaderF16,
       "enable f16;\n@compute @workgroup_size(1) fn main() { var h = 1.5h; h *= 2.0h; }\n"},
      {WGPUFeatureName_Subgroups,
       "enable subgroups;\n@compute @workgroup_size(8) fn main("
       "@builtin(subgroup_size) size: u32) { var n = size; n += 1u; }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wgsl);
    Device plain = open();
    EXPECT_FALSE(plain.has(c.feature));
    EXPECT_TRUE(plain.validate([&] { plain.shader_module("feature", c.wgsl); }));
    const WGPUFeatureName wanted[] = {c.feature};
    auto opened = Device::open(wanted);
    ASSERT_TRUE(opened) << opened.error();
    if (!opened->has(c.feature)) GTEST_SKIP() << "the adapter lacks feature " << c.feature;
    EXPECT_EQ(opened->validate([&] { opened->shader_module("feature", c.wgsl); }), std::nullopt);
  }
}

TEST(Device, UncapturedErrorsStickWithTheirText) {
  Device device = open();
  EXPECT_FALSE(device.failure());
  make_invalid_buffer(device);
  auto first = device.failure();
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("invalid"), std::string::npos) << *first;
  device.wait();
  EXPECT_EQ(device.failure(), first);
}

TEST(Device, ALossIsAFailureButDroppingTheDeviceIsNot) {
  std::shared_ptr<Failure> record;
  {
    Device device = open();
    record = device.failure_record();
  }
  EXPECT_FALSE(record->get());
  EXPECT_EQ(record.use_count(), 1);  // the handlers let go of it with the device

  Device device = open();
  wgpuDeviceForceLoss(device.get(), WGPUDeviceLostReason_Unknown, label("the GPU fell off"));
  device.wait();
  auto failure = device.failure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->rfind("device lost: ", 0), 0u) << *failure;
  EXPECT_NE(failure->find("the GPU fell off"), std::string::npos) << *failure;
}

TEST(Device, ScopedCreationReportsTheFirstErrorUnderItsName) {
  Device device = open();
  auto compiled = device.scoped("trace pipeline", [&] {
    return device.shader_module("trace", "fn f() -> u32 { return 1.5; }");
  });
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error().rfind("trace pipeline: ", 0), 0u) << compiled.error();
  EXPECT_NE(compiled.error().find("cannot convert"), std::string::npos) << compiled.error();

  auto fine = device.scoped("trace pipeline", [&] {
    return device.shader_module("trace", "fn f() -> u32 { return 1u; }");
  });
  EXPECT_TRUE(fine && *fine);
  EXPECT_FALSE(device.failure());  // the scope kept the error from the handler
}

}  // namespace
}  // namespace quorrin::gpu
