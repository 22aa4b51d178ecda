// The GPU library's log records reach the process log, named after their origin.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "gpu/device.h"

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

TEST(Log, ShaderWarningsArriveAsWarningsOfTheShaderCompiler) {
  static const Capture capture;
  ASSERT_TRUE(log::set_logger(capture));
  log::set_max_level(log::LevelFilter::Trace);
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

}  // namespace
}  // namespace quorrin::gpu
