#include "render/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace quorrin::render {
namespace {

std::string system_text(int error) { return std::strerror(error); }

// A new, empty file in the folder of `path`, named in `name`; -1 with errno when the folder
// takes none.
int new_file_beside(const std::string& path, std::string& name) {
  name = path.substr(0, path.rfind('/') + 1) + ".quorrin-XXXXXX";
  return mkstemp(name.data());
}

// The permissions a replaced file had, or those a newly created one gets.
mode_t mode_for(const struct stat* replaced) {
  if (replaced) return replaced->st_mode & 07777;
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Termination signals that come while the new file exists wait until it has taken the
// picture's name or is gone again, then act as they would have.
class HeldSignals {
 public:
  HeldSignals() {
    struct sigaction hold {};
    hold.sa_handler = [](int signal) { held_ = signal; };
    sigemptyset(&hold.sa_mask);
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) sigaction(SIGNALS[i], &hold, &previous_[i]);
  }
  ~HeldSignals() {
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) sigaction(SIGNALS[i], &previous_[i], nullptr);
    if (held_ != 0) std::raise(held_);
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  static constexpr std::array<int, 4> SIGNALS = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  static inline volatile std::sig_atomic_t held_ = 0;
  std::array<struct sigaction, SIGNALS.size()> previous_{};
};

}  // namespace

Result<OutputFile, std::string> OutputFile::create(std::string path) {
  if (path.empty()) return Failed{system_text(ENOENT)};
  OutputFile output;
  struct stat found {};
  const bool exists = stat(path.c_str(), &found) == 0;
  if (exists && !S_ISREG(found.st_mode)) {
    output.stream_.reset(std::fopen(path.c_str(), "wb"));
    if (!output.stream_) return Failed{system_text(errno)};
    output.path_ = std::move(path);
    return output;
  }
  struct stat link {};
  if (exists && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    std::unique_ptr<char, decltype(&std::free)> target(realpath(path.c_str(), nullptr), std::free);
    if (!target) return Failed{system_text(errno)};
    path = target.get();
  }
  // A picture already there must be writable, and its folder must take a new file.
  if (exists) {
    const int file = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (file < 0) return Failed{system_text(errno)};
    close(file);
  }
  std::string probe;
  const int file = new_file_beside(path, probe);
  if (file < 0) return Failed{system_text(errno)};
  close(file);
  unlink(probe.c_str());
  output.path_ = std::move(path);
  return output;
}

std::optional<std::string> OutputFile::write(std::span<const std::uint8_t> bytes) {
  if (stream_) return write_in_place(bytes);
  HeldSignals held;
  std::string name;
  const int file = new_file_beside(path_, name);
  if (file < 0) return system_text(errno);
  struct stat replaced {};
  const bool replaces = stat(path_.c_str(), &replaced) == 0;
  int error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = ::write(file, bytes.data() + done, bytes.size() - done);
    if (n >= 0) done += static_cast<std::size_t>(n);
    else if (errno != EINTR) error = errno;
  }
  if (error == 0 && fchmod(file, mode_for(replaces ? &replaced : nullptr)) != 0) error = errno;
  // On the disk before it takes the name, so that not even a crash leaves a partial picture.
  if (error == 0 && fsync(file) != 0) error = errno;
  if (close(file) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(name.c_str(), path_.c_str()) != 0) error = errno;
  if (error == 0) return std::nullopt;
  unlink(name.c_str());
  return system_text(error);
}

std::optional<std::string> OutputFile::write_in_place(std::span<const std::uint8_t> bytes) {
  std::FILE* file = stream_.release();
  const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int error = errno;
  if (std::fclose(file) != 0 || !complete) return system_text(complete ? errno : error);
  return std::nullopt;
}

}  // namespace quorrin::render
