#include "bench/split.h"

#include <fmt/core.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

namespace quorrin::bench {

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::optional<Spent> walk_twice(gpu::Renderer& renderer, const Scene& scene, std::uint32_t first,
                                std::uint32_t samples) {
  using Clock = std::chrono::steady_clock;
  renderer.set_walk_twice(true);
  renderer.rewind(first);
  renderer.render(scene, 1);
  renderer.wait();
  renderer.rewind(first);
  const Clock::time_point start = Clock::now();
  const double cpu = cpu_seconds();
  for (std::uint32_t done = 0; done < samples && !renderer.failure();) {
    const std::uint32_t queued = renderer.render(scene, std::min(samples - done, 8u));
    renderer.wait();
    if (queued == 0) break;
    done += queued;
  }
  renderer.set_walk_twice(false);
  if (renderer.failure()) return std::nullopt;
  return Spent{std::chrono::duration<double>(Clock::now() - start).count(), cpu_seconds() - cpu};
}

void print_split(const Spent& normal, const Spent& twice, std::uint32_t samples, double paths,
                 const std::optional<Counts>& counts) {
  if (samples == 0) return;
  const double n = samples;
  const double walk = (twice.wall - normal.wall) / n, rest = normal.wall / n - walk;
  const double walk_cpu = (twice.cpu - normal.cpu) / n, rest_cpu = normal.cpu / n - walk_cpu;
  fmt::print("walk         {:.2f} ms per sample, the rest {:.2f} ms (cpu {:.0f} and {:.0f} ms)\n",
             walk * 1000, rest * 1000, walk_cpu * 1000, rest_cpu * 1000);
  if (counts && walk > 0) {
    const double rays = (counts->closest + counts->shadow) * paths;
    fmt::print("walk         {:.2f} Mrays/s on the kernel's own rays\n", rays / walk / 1e6);
  }
}

}  // namespace quorrin::bench
