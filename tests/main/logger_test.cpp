#include "main/logger.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace quorrin {
namespace {

// Runs body with standard error sent to a memory file and returns what it printed.
template <class Body>
std::string captured_stderr(Body body) {
  std::fflush(stderr);
  int saved = dup(2);
  int file = memfd_create("stderr", 0);
  dup2(file, 2);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text(static_cast<std::size_t>(lseek(file, 0, SEEK_END)), '\0');
  pread(file, text.data(), text.size(), 0);
  close(file);
  return text;
}

TEST(Logger, OnlyErrorsAndWarningsReachStandardError) {
  install_logger();
  EXPECT_EQ(log::max_level(), log::LevelFilter::Warn);
  std::string printed = captured_stderr([] {
    log::emit(log::Level::Info, "dawn::device", "adapter chosen");
    log::emit(log::Level::Debug, "dawn::device", "details");
    log::emit(log::Level::Warn, "dawn::shader", "unused variable");
    log::emit(log::Level::Error, "x::y", "broken");
  });
  EXPECT_EQ(printed, "WARN dawn::shader: unused variable\nERROR x::y: broken\n");
}

TEST(Logger, TheSinkAloneStillFiltersByLevel) {
  Stderr sink;
  EXPECT_TRUE(sink.enabled({log::Level::Warn, "t"}));
  EXPECT_FALSE(sink.enabled({log::Level::Info, "t"}));
  std::string printed = captured_stderr([&] { sink.log({{log::Level::Trace, "t"}, "hidden"}); });
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace quorrin
