#include "protocol/stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorrin {

InputStream::InputStream(int fd, std::size_t capacity)
    : fd_(fd), buffer_(new std::uint8_t[capacity]), capacity_(capacity) {}

InputStream::Got InputStream::read_exact(std::span<std::uint8_t> dest) {
  std::size_t done = 0;
  while (done < dest.size()) {
    if (begin_ < end_) {
      std::size_t n = std::min(end_ - begin_, dest.size() - done);
      std::memcpy(dest.data() + done, buffer_.get() + begin_, n);
      begin_ += n;
      done += n;
      continue;
    }
    // The buffer is empty: fill it, or read a large remainder straight into place.
    std::size_t want = dest.size() - done;
    bool direct = want >= capacity_;
    std::uint8_t* into = direct ? dest.data() + done : buffer_.get();
    ssize_t n = ::read(fd_, into, direct ? want : capacity_);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {done, errno};
    }
    if (n == 0) return {done, 0};
    if (direct) {
      done += static_cast<std::size_t>(n);
    } else {
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
  }
  return {done, 0};
}

OutputStream::OutputStream(int fd, std::size_t capacity)
    : fd_(fd), buffer_(new std::uint8_t[capacity]), capacity_(capacity) {}

OutputStream::~OutputStream() { flush(); }

int OutputStream::write(std::span<const std::uint8_t> bytes) {
  if (used_ + bytes.size() <= capacity_) {
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return 0;
  }
  if (int error = flush()) return error;
  if (bytes.size() >= capacity_) return write_all(bytes);
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
  return 0;
}

int OutputStream::flush() {
  if (used_ == 0) return 0;
  int error = write_all({buffer_.get(), used_});
  used_ = 0;
  return error;
}

int OutputStream::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace quorrin
