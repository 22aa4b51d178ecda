#include "gpu/renderer.h"

namespace quorrin::gpu {

bool Renderer::filter_noise() {
  if (!target_ || !target_->guide_buffer || accumulated_ == 0 || pass_underway()) return false;
  if (!denoiser_) {
    auto created = Denoiser::create(device_);
    if (!created) {
      device_.failure_record()->record(created.error());
      return false;
    }
    denoiser_.emplace(std::move(*created));
  }
  denoiser_->run(device_, target_->guide_buffer.get(), target_->width, target_->height,
                 accumulated_);
  return true;
}

}  // namespace quorrin::gpu
