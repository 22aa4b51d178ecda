#pragma once
// Wall time spent in named steps of a long job (reading, decoding, building the trees, ...),
// in the order the steps were first met; a step met again adds to its time.
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorrin {

class Phases {
 public:
  using Clock = std::chrono::steady_clock;

  void add(std::string_view name, double ms);
  // Runs `step` and adds its wall time to `name`; returns what `step` returns.
  template <class Step>
  decltype(auto) time(std::string_view name, Step&& step) {
    const Clock::time_point start = Clock::now();
    struct Stop {
      Phases& phases;
      std::string_view name;
      Clock::time_point start;
      ~Stop() { phases.add(name, since(start)); }
    } stop{*this, name, start};
    return std::forward<Step>(step)();
  }
  // Milliseconds from `start` until now.
  static double since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
  // Every step's milliseconds.
  const std::vector<std::pair<std::string, double>>& list() const { return list_; }

 private:
  std::vector<std::pair<std::string, double>> list_;
};

}  // namespace quorrin
