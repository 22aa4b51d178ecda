#pragma once
// Invariants that only a bug can break. A failed check prints where it failed and ends the
// process with status 101; expected failures are reported as values instead.
#include <string_view>

namespace quorrin {

[[noreturn]] void internal_abort(std::string_view message);
[[noreturn]] void check_failed(const char* condition, const char* file, int line);

}  // namespace quorrin

#define QUORRIN_CHECK(condition) \
  ((condition) ? void() : ::quorrin::check_failed(#condition, __FILE__, __LINE__))
