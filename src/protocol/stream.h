#pragma once
// Buffered byte streams over file descriptors: the server reads standard input and writes
// standard output through them, each through a 1 MiB buffer.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace quorrin {

inline constexpr std::size_t STREAM_BUFFER = 0x100000;

class InputStream {
 public:
  explicit InputStream(int fd, std::size_t capacity = STREAM_BUFFER);

  struct Got {
    std::size_t bytes;  // fewer than asked only at the end of input or on an error
    int error;          // the operating system's error number, 0 when none
  };
  // Reads exactly dest.size() bytes unless the input ends or fails first; reads interrupted
  // by a signal are retried. Large reads bypass the buffer.
  Got read_exact(std::span<std::uint8_t> dest);

 private:
  int fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_, begin_ = 0, end_ = 0;
};

class OutputStream {
 public:
  explicit OutputStream(int fd, std::size_t capacity = STREAM_BUFFER);
  ~OutputStream();  // one last flush, whose error is ignored
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Each returns the operating system's error number, 0 on success. Parts larger than the
  // buffer go straight to the descriptor after what is buffered.
  int write(std::span<const std::uint8_t> bytes);
  int flush();

 private:
  int write_all(std::span<const std::uint8_t> bytes);

  int fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_, used_ = 0;
};

}  // namespace quorrin
