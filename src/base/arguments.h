#pragma once
// Reading options from the argument list: each option is looked for anywhere in the list,
// the first occurrence counts, and its value is the argument right after it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrin {

using Arguments = std::vector<std::string>;

bool has_option(const Arguments& arguments, std::string_view name);

// The argument after the first occurrence of name; nothing when absent or given last.
std::optional<std::string_view> option_value(const Arguments& arguments, std::string_view name);

// Decimal digits with an optional leading plus sign, within the u32 range.
std::optional<std::uint32_t> parse_u32(std::string_view text);

// A float in decimal or exponent notation with an optional sign, or a spelling of infinity
// or not-a-number; no blanks and nothing else around it.
std::optional<float> parse_f32(std::string_view text);

}  // namespace quorrin
