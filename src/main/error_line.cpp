#include "main/error_line.h"

namespace quorrin {

std::string one_line(std::string_view text) {
  std::string line;
  bool at_break = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      at_break = !line.empty();
      continue;
    }
    if (at_break && (c == ' ' || c == '\t')) continue;
    if (at_break) line += ' ';
    at_break = false;
    line += c;
  }
  return line;
}

}  // namespace quorrin
