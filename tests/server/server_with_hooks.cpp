// The server as the executable runs it, with what only tests may change: a lowered storage
// binding limit (--binding-cap BYTES), previews on or off (--previews 1 or 0), a device lost
// once the picture has some samples (--lose-device-after SAMPLES), and a slow device on a
// small picture: an estimate of a
// whole pass that splits it into bands (--pass-ms MS), a pause after every turn that
// rendered (--turn-pause MS), and a line on standard error after each such turn with the
// picture's samples and whether a pass is unfinished (--log-turns 1).
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "gpu/inspection.h"
#include "gpu/renderer.h"
#include "main/logger.h"
#include "main/server.h"

int main(int argc, char** argv) {
  quorrin::install_logger();
  std::signal(SIGPIPE, SIG_IGN);
  quorrin::ServeOptions options;
  std::vector<std::function<void(quorrin::gpu::Renderer&)>> hooks;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    const unsigned long long value = std::stoull(argv[i + 1]);
    if (option == "--binding-cap") options.binding_cap = value;
    if (option == "--previews") options.previews = value != 0;
    if (option == "--lose-device-after") {
      hooks.push_back([value](quorrin::gpu::Renderer& renderer) {
        if (renderer.accumulated() < value) return;
        wgpuDeviceForceLoss(quorrin::gpu::Inspection(renderer).device().get(),
                            WGPUDeviceLostReason_Unknown, {"forced by the test", WGPU_STRLEN});
      });
    }
    if (option == "--pass-ms") {
      hooks.push_back([value](quorrin::gpu::Renderer& renderer) {
        renderer.set_sample_ms(static_cast<float>(value));
      });
    }
    if (option == "--turn-pause") {
      hooks.push_back([value](quorrin::gpu::Renderer&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(value));
      });
    }
    if (option == "--log-turns") {
      hooks.push_back([](quorrin::gpu::Renderer& renderer) {
        std::fprintf(stderr, "samples %u underway %d\n", renderer.accumulated(),
                     renderer.pass_underway() ? 1 : 0);
      });
    }
  }
  options.after_passes = [hooks](quorrin::gpu::Renderer& renderer) {
    for (const auto& hook : hooks) hook(renderer);
  };
  return quorrin::exit_code(quorrin::serve(options));
}
