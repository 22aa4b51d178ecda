#pragma once
// The render mode's one-line JSON report.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/phases.h"

namespace quorrin::render {

struct Report {
  std::string world;    // the input path as given
  std::string adapter;  // the renderer's description
  std::uint32_t width = 0, height = 0;
  std::uint64_t messages = 0;
  std::uint32_t samples = 0;
  double ms_per_sample = 0, device_ms = 0, sync_ms = 0;
  std::string out;  // the picture's path, or empty
  // Where the time to the first sample went, step by step, from reading the file on.
  Phases phases;
};

// A JSON string: quotes, backslashes and control characters escaped; the rest unchanged.
std::string json_text(std::string_view text);

std::string report_line(const Report& report);  // without the line feed

}  // namespace quorrin::render
