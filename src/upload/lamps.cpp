#include "upload/lamps.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quorrin::upload {

namespace {

float length(const std::array<float, 3>& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Everything but the direction and the area, which depend on the kind.
GpuLight lamp_record(const Light& light) {
  GpuLight g;
  for (int k = 0; k < 3; ++k) {
    g.radiance[k] = light.radiance[k];
    g.position[k] = light.position[k];
    g.direction[k] = light.direction[k];
    g.half_width[k] = light.rect_half_width[k];
    g.half_height[k] = light.rect_half_height[k];
  }
  g.kind = static_cast<float>(light.kind);
  g.range = light.range;
  g.cos_outer = light.cos_outer;
  g.cos_inner = light.cos_inner;
  g.radius = light.radius;
  g.decay = light.decay;
  g.seen = light.seen ? 1.0f : 0.0f;
  return g;
}

}  // namespace

Lamps gather_lamps(std::span<const Light> lights) {
  Lamps lamps;
  for (const Light& light : lights) {
    if (light.kind != LightKind::Rect) continue;
    float area = 4 * length(light.rect_half_width) * length(light.rect_half_height);
    if (!(area > 0) || !std::isfinite(area)) continue;
    GpuLight g = lamp_record(light);
    // The kernel takes the rect's unit normal as it stands.
    float scale = std::max(length(light.direction), 1e-20f);
    for (int k = 0; k < 3; ++k) g.direction[k] = light.direction[k] / scale;
    g.area = area;
    lamps.records.push_back(g);
  }
  lamps.rect_lamps = static_cast<std::uint32_t>(lamps.records.size());
  for (const Light& light : lights)
    if (light.kind != LightKind::Rect) lamps.records.push_back(lamp_record(light));
  return lamps;
}

std::vector<GpuLight> light_records(std::span<const GpuLight> lamps,
                                    std::span<const GpuEmitter> emitters) {
  std::vector<GpuLight> records(lamps.begin(), lamps.end());
  for (const GpuEmitter& e : emitters) records.push_back(std::bit_cast<GpuLight>(e));
  if (records.empty()) records.emplace_back();
  return records;
}

}  // namespace quorrin::upload
