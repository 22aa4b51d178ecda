#include "base/bytes.h"
#include "gpu/renderer.h"
#include "upload/lamps.h"

namespace quorrin::gpu {

void Renderer::gather_lamps(const Scene& scene) {
  upload::Lamps gathered = upload::gather_lamps(scene.lights());
  lamps_ = std::move(gathered.records);
  rect_lamps_ = gathered.rect_lamps;
}

void Renderer::upload_lights() {
  light_buffer_ = storage("lights", bytes_of(upload::light_records(lamps_, emitters_)));
}

}  // namespace quorrin::gpu
