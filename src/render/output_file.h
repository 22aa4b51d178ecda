#pragma once
// A file the render mode will write, created before rendering starts so that an unwritable
// path fails at once rather than after the whole picture has been rendered.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace quorrin::render {

class OutputFile {
 public:
  // Creates (or empties) the file; fails with the system's text.
  static Result<OutputFile, std::string> create(std::string path);

  OutputFile(OutputFile&&) noexcept = default;
  OutputFile& operator=(OutputFile&&) noexcept = default;
  // A file never written, because a later step failed, is removed again.
  ~OutputFile();

  // Writes the bytes and closes the file; the system's text of the failure, if any.
  std::optional<std::string> write(std::span<const std::uint8_t> bytes);

 private:
  OutputFile() = default;
  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string path_;
  std::unique_ptr<std::FILE, Close> file_;  // open until written
};

}  // namespace quorrin::render
