#include "render/output_file.h"

#include <cerrno>
#include <cstring>

namespace quorrin::render {

Result<OutputFile, std::string> OutputFile::create(std::string path) {
  OutputFile output;
  output.file_.reset(std::fopen(path.c_str(), "wb"));
  if (!output.file_) return Failed{std::string(std::strerror(errno))};
  output.path_ = std::move(path);
  return output;
}

OutputFile::~OutputFile() {
  if (!file_) return;
  file_.reset();
  std::remove(path_.c_str());
}

std::optional<std::string> OutputFile::write(std::span<const std::uint8_t> bytes) {
  std::FILE* file = file_.release();
  const bool complete = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  const int error = errno;
  if (std::fclose(file) != 0 || !complete) return std::strerror(complete ? errno : error);
  return std::nullopt;
}

}  // namespace quorrin::render
