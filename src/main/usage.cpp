#include "main/usage.h"

#include <fmt/core.h>

#include "protocol/framing.h"

namespace quorrin {

std::string usage() {
  return R"(usage: quorrin [--bvh]                     serve an editor over standard input and output
       quorrin --probe [--bvh]             open the GPU and print what was found
       quorrin --render FILE [options]     replay a recorded message stream to a picture
       quorrin --bench [options]           render a built-in scene and print timings
       quorrin --help | -h | --version

The editor starts quorrin as a child process and sends binary messages on its standard input;
quorrin answers with a ready message and frames on standard output, and logs warnings and
errors on standard error. Options are whole arguments; a value is the argument that follows.
Arguments quorrin does not know are ignored. When several modes are given, --help wins over
--version, --version over --probe, --probe over --bench, and --bench over --render.

  --bvh                   accepted for older hosts; the kernel always walks a CPU-built tree
  --no-preview            server: no coarse first frame when one sample pass is slow
  --denoise               server: frames show the picture denoised (the coarse first
                          frame stays as it is)

--render FILE options (a value that does not parse keeps the recorded one):
  --size WxH              view size                          (recorded)
  --samples N             samples per pixel                  (recorded)
  --bounces N             bounce limit                       (recorded)
  --brightest X           cut on what one bounce may bring   (recorded)
  --min-roughness X       roughness floor                    (recorded)
  --detail                normal maps, clearcoat and alpha on (recorded)
  --no-emitter-sampling   no light sampling of emissive triangles
  --no-sky-sampling       no importance sampling of the sky picture
  --bands N               most bands one pass is split into  (no cap)
  --pace MS               expected milliseconds per sample   (unknown)
  --backdrop R,G,B        colour behind transparent pixels   (0,0,0)
  --raw PATH              write the raw accumulation, f32    (not written)
  --out PATH              write the picture by its extension (not written):
                            .png  tone-mapped 8-bit sRGB, with alpha when the scene's
                                  backdrop is transparent
                            .exr  linear half-float RGBA
                            other PFM, linear 32-bit float RGB
  --denoise               the --out picture is denoised, guided by the first surfaces'
                          albedo, normals and distances; alpha stays as rendered
  --noisy PATH            also write the picture as rendered, by its extension (not written)
  --albedo PATH           the first surfaces' albedo, mean per pixel, as .exr or PFM
  --normal PATH           their shading normals, mean per pixel, as .exr or PFM
                          (the guides of other denoisers; not written)
  Prints one line of JSON: what was rendered and how long it took.

--bench options:
  --seconds X             time limit of the timed part       (5)
  --samples N             most samples per pixel             (4294967295)
  --size WxH              view size                          (1400x800)
  --segments N            segments around each sphere        (128)
  --bounces N             bounce limit                       (6)
  --sky                   light by a sky picture instead of the sun lamp
  --no-sky-sampling       no importance sampling of the sky picture
  --counters              also report rays per path, nodes and triangles per ray
  --split                 also report the walk's share: the same samples again,
                            every ray walked twice
  --out PATH              write the picture by its extension (not written):
                            .png  tone-mapped 8-bit sRGB
                            .exr  linear half-float RGBA
                            other binary PPM, tone-mapped 8-bit sRGB

--render and --bench show their progress on standard error when it is a terminal.

Exit status:
  0    normal end
  2    the GPU device or the renderer could not be created
  3    bad input: a malformed message, an unreadable or malformed recording, or an option
       the mode cannot run with (--render without a file, a size with a side of 0, fewer
       than 2 segments); a value that does not parse is ignored
  4    a GPU failure, or an output that could not be written or read back
  101  an internal error
)";
}

std::string version_line() {
  return fmt::format("quorrin {} (protocol {})", QUORRIN_VERSION, PROTOCOL_VERSION);
}

}  // namespace quorrin
