// libFuzzer target for `decode`: the first byte is the kind, the rest the payload.
#include <cstdio>
#include <cstdlib>

#include "decode_oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string failure = quorrin::check_decode({data, size});
  if (!failure.empty()) {
    std::fprintf(stderr, "decode: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
