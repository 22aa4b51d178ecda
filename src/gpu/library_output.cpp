#include "gpu/library_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/log.h"

namespace quorrin::gpu {
namespace {

std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// Everything written to the file descriptor since it was created.
std::string contents(int file) {
  std::string text(static_cast<std::size_t>(std::max<off_t>(lseek(file, 0, SEEK_END), 0)), '\0');
  const ssize_t n = pread(file, text.data(), text.size(), 0);
  text.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  return text;
}

}  // namespace

std::vector<std::string> library_records(std::string_view text) {
  std::vector<std::string> records;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const bool continues = !line.empty() && (line.front() == ' ' || line.front() == '\t');
    line = trimmed(line);
    if (line.empty()) continue;
    if (continues && !records.empty()) {
      records.back().append(" ").append(line);
    } else {
      records.emplace_back(line);
    }
  }
  return records;
}

void with_library_output_logged(const std::function<void()>& body) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  const int file = memfd_create("gpu library output", MFD_CLOEXEC);
  if (saved < 0 || file < 0 || dup2(file, STDERR_FILENO) < 0) {
    // Nothing to catch with: the text goes where it always went.
    if (saved >= 0) close(saved);
    if (file >= 0) close(file);
    body();
    return;
  }
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  for (const std::string& record : library_records(contents(file))) {
    log::emit(log::Level::Info, "dawn::instance", record);
  }
  close(file);
}

}  // namespace quorrin::gpu
