#include "base/progress.h"

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace quorrin {
namespace {

constexpr auto REDRAW = std::chrono::milliseconds(100);
constexpr const char* CLEAR_LINE = "\r\x1b[K";

}  // namespace

std::string progress_line(std::uint64_t done, std::optional<std::uint64_t> target, double elapsed_s,
                          std::optional<double> left_s) {
  std::string line = target ? fmt::format("{}/{} samples  {:.1f} s", done, *target, elapsed_s)
                            : fmt::format("{} samples  {:.1f} s", done, elapsed_s);
  if (left_s) line += fmt::format("  about {:.0f} s left", std::max(*left_s, 0.0));
  return line;
}

Progress::Progress() : shown_(isatty(STDERR_FILENO) == 1) {}

void Progress::update(std::uint64_t done, std::optional<std::uint64_t> target, double elapsed_s,
                      std::optional<double> left_s) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - last_ < REDRAW) return;
  last_ = now;
  if (!left_s && target && done > 0 && done <= *target) {
    left_s = elapsed_s / static_cast<double>(done) * static_cast<double>(*target - done);
  }
  fmt::print(stderr, "{}{}", CLEAR_LINE, progress_line(done, target, elapsed_s, left_s));
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  if (!drawn_) return;
  fmt::print(stderr, "{}", CLEAR_LINE);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace quorrin
