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

std::optional<Picture> Renderer::read_denoised() {
  if (!filter_noise()) return std::nullopt;
  ReadbackRequest receiver = request_copy(denoiser_->picture().get());
  if (!receiver.wait()) return std::nullopt;
  return frame();
}

std::optional<std::vector<float>> Renderer::denoised_values() {
  if (!filter_noise()) return std::nullopt;
  return read_values(denoiser_->denoised().get(), "denoised readback");
}

std::optional<std::vector<float>> Renderer::guide_values() {
  if (!target_ || !target_->guide_buffer) return std::nullopt;
  return read_values(target_->guide_buffer.get(), "guides readback");
}

std::optional<std::vector<float>> Renderer::read_values(WGPUBuffer source, const char* name) {
  auto [copy, receiver] = request_copy(source, name);
  if (!receiver.wait()) return std::nullopt;
  return accum(copy);
}

}  // namespace quorrin::gpu
