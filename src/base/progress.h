#pragma once
// How far a long render has come, on one line of standard error that is rewritten in place.
// Shown only when standard error is a terminal, so that logs and callers see nothing of it.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quorrin {

// "12/256 samples  3.4 s  about 69 s left"; without a target, only the samples and the time.
std::string progress_line(std::uint64_t done, std::optional<std::uint64_t> target, double elapsed_s,
                          std::optional<double> left_s);

class Progress {
 public:
  Progress();  // shown when standard error is a terminal
  explicit Progress(bool shown) : shown_(shown) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { finish(); }

  // Redraws the line, at most ten times a second. Without a target's time left, the time
  // left is estimated from the pace so far.
  void update(std::uint64_t done, std::optional<std::uint64_t> target, double elapsed_s,
              std::optional<double> left_s = std::nullopt);
  // Clears the line, so that what follows starts on a clean one.
  void finish();

 private:
  bool shown_ = false;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace quorrin
