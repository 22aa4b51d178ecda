#pragma once
// Errors the host is sent, as they also appear on standard error.
#include <string>
#include <string_view>

namespace quorrin {

// The text on one line: each line break, with the blanks around it, becomes one blank.
std::string one_line(std::string_view text);

}  // namespace quorrin
