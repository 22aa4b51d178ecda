#include "base/check.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>

#include "base/exit_status.h"

namespace quorrin {

void internal_abort(std::string_view message) {
  fmt::print(stderr, "{}\n", message);
  std::fflush(stderr);
  std::_Exit(exit_code(ExitStatus::InternalFault));
}

void check_failed(const char* condition, const char* file, int line) {
  internal_abort(fmt::format("internal error: {} failed at {}:{}", condition, file, line));
}

}  // namespace quorrin
