// The server as the executable runs it, with what only tests may change: a lowered storage
// binding limit (--binding-cap BYTES) and a device lost once the picture has some samples
// (--lose-device-after SAMPLES).
#include <csignal>
#include <string>

#include "gpu/renderer.h"
#include "main/logger.h"
#include "main/server.h"

int main(int argc, char** argv) {
  quorrin::install_logger();
  std::signal(SIGPIPE, SIG_IGN);
  quorrin::ServeOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const unsigned long long value = std::stoull(argv[i + 1]);
    if (option == "--binding-cap") options.binding_cap = value;
    if (option == "--lose-device-after") {
      options.after_passes = [value](quorrin::gpu::Renderer& renderer) {
        if (renderer.accumulated < value) return;
        wgpuDeviceForceLoss(renderer.device().get(), WGPUDeviceLostReason_Unknown,
                            {"forced by the test", WGPU_STRLEN});
      };
    }
  }
  return quorrin::serve(options);
}
