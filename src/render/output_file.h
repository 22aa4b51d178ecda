#pragma once
// A file the render mode will write. Whether it can be written is checked before rendering
// starts, so that an unwritable path fails at once rather than after the whole picture has
// been rendered; the picture itself goes to a new file beside it that takes its name only
// once complete, so a render that fails, is interrupted or fills the disk never leaves a
// partial file, and a picture already there survives whole until the new one replaces it.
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
  // Checks the path without changing what is there; fails with the system's text.
  static Result<OutputFile, std::string> create(std::string path);

  // Writes the bytes and puts them in place; the system's text of the failure, if any, after
  // which the path holds what it held before.
  std::optional<std::string> write(std::span<const std::uint8_t> bytes);

 private:
  OutputFile() = default;
  std::optional<std::string> write_in_place(std::span<const std::uint8_t> bytes);

  struct Close {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::string path_;  // a symbolic link's target: the link stays a link
  // A device or a pipe (/dev/null, /dev/stdout), which cannot be replaced: opened at once
  // and written straight.
  std::unique_ptr<std::FILE, Close> stream_;
};

}  // namespace quorrin::render
