#pragma once
// The GPU library and the Vulkan loader print what they find while looking for adapters
// (missing drivers, with the library's own build paths) straight to standard error, before a
// device exists to take a logging callback. This routes that text to the process log.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrin::gpu {

// Runs `body` with standard error caught; each record written meanwhile goes to the log at
// Info level under the target "dawn::instance", so by default nothing is printed.
void with_library_output_logged(const std::function<void()>& body);

// The records in text the library printed: one per line, with the lines that continue a
// record (indented ones) joined to it by a blank, and a leading "Warning: " or the like kept.
std::vector<std::string> library_records(std::string_view text);

}  // namespace quorrin::gpu
