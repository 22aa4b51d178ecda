#pragma once
// The built executable as a child process behind two pipes, talked to as the host would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/inbound.h"
#include "support/encode.h"

namespace quorrin::test {

struct Message {
  std::uint8_t kind = 0;
  std::vector<std::uint8_t> payload;
  std::uint32_t u32(std::size_t at) const {
    std::uint32_t v;
    std::memcpy(&v, payload.data() + at, 4);
    return v;
  }
  std::string text(std::size_t at) const {  // a u32 count and the bytes
    return std::string(payload.begin() + at + 4, payload.begin() + at + 4 + u32(at));
  }
};

class Child {
 public:
  // `environment` is added to this process's own.
  explicit Child(std::vector<std::string> arguments = {}, std::vector<std::string> environment = {},
                 const char* executable = QUORRIN_EXECUTABLE) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    signal(SIGPIPE, SIG_IGN);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    errors_ = memfd_create("child stderr", 0);
    posix_spawn_file_actions_adddup2(&actions, errors_, 2);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    arguments.insert(arguments.begin(), executable);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, executable, &actions, nullptr, argv.data(), envp.data()) != 0)
      std::abort();
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }
  ~Child() {
    close_input();
    if (from_child_ >= 0) close(from_child_);
    close(errors_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void send(std::uint8_t kind, const Inbound& message) { send_raw(kind, encode(kind, message)); }
  void send_raw(std::uint8_t kind, const std::vector<std::uint8_t>& payload) {
    write_all(framed(kind, payload));
  }
  void write_all(const std::vector<std::uint8_t>& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = write(to_child_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  void close_input() {
    if (to_child_ >= 0) close(to_child_);
    to_child_ = -1;
  }
  void close_output() {
    close(from_child_);
    from_child_ = -1;
  }

  // The next message, or nothing when none arrives in time or the output ends.
  std::optional<Message> next(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    std::uint8_t head[5];
    if (!read_exact(head, 5, timeout)) return std::nullopt;
    std::uint32_t length;
    std::memcpy(&length, head, 4);
    Message m{head[4], std::vector<std::uint8_t>(length - 1)};
    if (!read_exact(m.payload.data(), m.payload.size(), std::chrono::seconds(60)))
      return std::nullopt;
    return m;
  }

  // The exit status, once the child has ended.
  int status(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int raw = 0;
    while (waitpid(pid_, &raw, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) return -1;
      usleep(10000);
    }
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }

  // What the child wrote to standard error so far.
  std::string errors() const {
    std::string text(static_cast<std::size_t>(lseek(errors_, 0, SEEK_END)), '\0');
    if (pread(errors_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
      std::abort();
    return text;
  }

  // The resident memory, in bytes; 0 once the child has ended.
  std::size_t resident_bytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // in kB
    }
    return 0;
  }

  // User and system CPU time so far, in clock ticks.
  long cpu_ticks() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state ... cmajflt
    long user = 0, system = 0;
    fields >> user >> system;
    return user + system;
  }

 private:
  bool read_exact(std::uint8_t* into, std::size_t size, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (std::size_t done = 0; done < size;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      pollfd p{from_child_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      ssize_t n = read(from_child_, into + done, size - done);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  pid_t pid_ = -1;
  int to_child_ = -1, from_child_ = -1;
  int errors_ = -1;  // the child's standard error, kept in memory
};

}  // namespace quorrin::test
