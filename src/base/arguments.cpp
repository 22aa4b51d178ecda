#include "base/arguments.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

namespace quorrin {

bool has_option(const Arguments& arguments, std::string_view name) {
  return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

std::optional<std::string_view> option_value(const Arguments& arguments, std::string_view name) {
  auto at = std::find(arguments.begin(), arguments.end(), name);
  if (at == arguments.end() || std::next(at) == arguments.end()) return std::nullopt;
  return std::string_view(*std::next(at));
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<float> parse_f32(std::string_view text) {
  // strtof also takes leading blanks, hexadecimal and "nan(...)": none of those are numbers here.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
  for (char c : text) {
    if (c == 'x' || c == 'X' || c == '(' || c == 'p' || c == 'P') return std::nullopt;
  }
  std::string owned(text);
  char* end = nullptr;
  float value = std::strtof(owned.c_str(), &end);
  if (end != owned.c_str() + owned.size()) return std::nullopt;
  return value;
}

}  // namespace quorrin
