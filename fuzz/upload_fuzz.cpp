// libFuzzer target for everything the renderer computes on the CPU from a message stream.
#include "upload_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quorrin::run_upload_steps({data, size});
  return 0;
}
