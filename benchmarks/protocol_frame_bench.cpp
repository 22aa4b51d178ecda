// Writing a 1920 x 1080 frame message, next to one plain write(2) of the same bytes, both to
// /dev/null and through a pipe drained by another thread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "protocol/framing.h"

namespace {

constexpr std::uint32_t WIDTH = 1920, HEIGHT = 1080;
const std::vector<std::uint8_t> pixels(std::size_t{WIDTH} * HEIGHT * 8, 0x3c);

void write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// A pipe whose reading end is drained by a thread for the life of the object.
struct DrainedPipe {
  DrainedPipe() {
    if (pipe(ends) != 0) std::abort();
    fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
    drainer = std::thread([this] {
      std::vector<std::uint8_t> sink(1 << 20);
      while (read(ends[0], sink.data(), sink.size()) > 0) {
      }
    });
  }
  ~DrainedPipe() {
    close(ends[1]);
    drainer.join();
    close(ends[0]);
  }
  int ends[2];
  std::thread drainer;
};

template <bool Framed>
void run(benchmark::State& state, int fd) {
  quorrin::OutputStream out(fd);
  std::uint32_t sequence = 0;
  for (auto _ : state) {
    if constexpr (Framed) {
      quorrin::write_frame(out, {++sequence, WIDTH, HEIGHT, 1, 4.0f}, pixels);
    } else {
      write_all(fd, pixels.data(), pixels.size());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}

template <bool Framed>
void to_dev_null(benchmark::State& state) {
  int fd = open("/dev/null", O_WRONLY);
  run<Framed>(state, fd);
  close(fd);
}

template <bool Framed>
void to_pipe(benchmark::State& state) {
  DrainedPipe pipe;
  run<Framed>(state, pipe.ends[1]);
}

BENCHMARK(to_dev_null<true>)->Name("frame_message/dev_null");
BENCHMARK(to_dev_null<false>)->Name("plain_write/dev_null");
BENCHMARK(to_pipe<true>)->Name("frame_message/pipe")->UseRealTime();
BENCHMARK(to_pipe<false>)->Name("plain_write/pipe")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
