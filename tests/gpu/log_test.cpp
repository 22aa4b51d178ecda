// The GPU library's log records reach the process log, named after their origin.
#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "gpu/device.h"
#include "gpu/library_output.h"

namespace quorrin::gpu {
namespace {

struct Captured {
  log::Level level;
  std::string target;
  std::string message;
};

class Capture final : public log::Logger {
 public:
  bool enabled(const log::Metadata&) const override { return true; }
  void log(const log::Record& r) const override {
    std::lock_guard guard(lock_);
    records_.push_back({r.metadata.level, std::string(r.metadata.target), std::string(r.message)});
  }
  void flush() const override {}
  std::vector<Captured> take() const {
    std::lock_guard guard(lock_);
    return std::exchange(records_, {});
  }

 private:
  mutable std::mutex lock_;
  mutable std::vector<Captured> records_;
};

// The process log, installed once for every test here, with nothing filtered.
const Capture& capture_log() {
  static const Capture capture;
  static const bool installed = log::set_logger(capture);
  EXPECT_TRUE(installed);
  log::set_max_level(log::LevelFilter::Trace);
  return capture;
}

TEST(Log, ShaderWarningsArriveAsWarningsOfTheShaderCompiler) {
  const Capture& capture = capture_log();
  auto device = Device::open();
  ASSERT_TRUE(device) << device.error();
  capture.take();

  device->shader_module("warned", "fn f() -> i32 { return 1; let unused = 2; }");
  device->wait();
  auto records = capture.take();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].target, "dawn::shader");
  EXPECT_NE(records[0].message.find("code is unreachable"), std::string::npos)
      << records[0].message;
  EXPECT_FALSE(device->failure());
}

TEST(Log, WhatTheLibraryPrintsWhileLookingForAdaptersBecomesInfoRecords) {
  const Capture& capture = capture_log();
  capture.take();
  std::fflush(stderr);
  const int saved = dup(2);
  const int seen = memfd_create("stderr", 0);
  dup2(seen, 2);
  with_library_output_logged([] {
    std::fprintf(stderr, "Warning: loader_get_json: Failed to open JSON file /x.json\n");
    // Unbuffered writes straight to the descriptor, as a C library may make them.
    const std::string_view raw =
        "Warning: vkCreateInstance failed with VK_ERROR_INCOMPATIBLE_DRIVER\n"
        "    at CheckVkSuccessImpl (/build/VulkanError.cpp:106)\n\n";
    EXPECT_EQ(write(2, raw.data(), raw.size()), static_cast<ssize_t>(raw.size()));
  });
  std::fprintf(stderr, "after\n");
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  char shown[64] = {};
  EXPECT_EQ(pread(seen, shown, sizeof shown - 1, 0), 6);
  close(seen);
  EXPECT_STREQ(shown, "after\n");  // standard error is back, and saw nothing of the library's

  auto records = capture.take();
  ASSERT_EQ(records.size(), 2u);
  for (const Captured& r : records) {
    EXPECT_EQ(r.level, log::Level::Info);
    EXPECT_EQ(r.target, "dawn::instance");
  }
  EXPECT_EQ(records[0].message, "Warning: loader_get_json: Failed to open JSON file /x.json");
  EXPECT_EQ(records[1].message,
            "Warning: vkCreateInstance failed with VK_ERROR_INCOMPATIBLE_DRIVER at "
            "CheckVkSuccessImpl (/build/VulkanError.cpp:106)");
}

}  // namespace
}  // namespace quorrin::gpu
