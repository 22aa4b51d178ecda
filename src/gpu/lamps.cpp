#include "gpu/lamps.h"

#include <algorithm>
#include <cmath>

namespace quorrin::gpu {

namespace {

float length(const std::array<float, 3>& v) {
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Everything but the direction and the area, which depend on the kind.
GpuLight lamp_record(const Light& light) {
  GpuLight g;
  for (int k = 0; k < 3; ++k) {
    g.radiance_kind[k] = light.radiance[k];
    g.position_range[k] = light.position[k];
    g.direction_cos_outer[k] = light.direction[k];
    g.half_width[k] = light.rect_half_width[k];
    g.half_height[k] = light.rect_half_height[k];
  }
  g.radiance_kind[3] = static_cast<float>(light.kind);
  g.position_range[3] = light.range;
  g.direction_cos_outer[3] = light.cos_outer;
  g.extra[0] = light.cos_inner;
  g.extra[1] = light.radius;
  g.extra[2] = light.decay;
  g.half_width[3] = light.seen ? 1.0f : 0.0f;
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
    for (int k = 0; k < 3; ++k) g.direction_cos_outer[k] = light.direction[k] / scale;
    g.half_height[3] = area;
    lamps.records.push_back(g);
  }
  lamps.rect_lamps = static_cast<std::uint32_t>(lamps.records.size());
  for (const Light& light : lights)
    if (light.kind != LightKind::Rect) lamps.records.push_back(lamp_record(light));
  return lamps;
}

std::vector<GpuLight> light_records(std::span<const GpuLight> lamps,
                                    std::span<const GpuLight> emitters) {
  std::vector<GpuLight> records(lamps.begin(), lamps.end());
  records.insert(records.end(), emitters.begin(), emitters.end());
  if (records.empty()) records.emplace_back();
  return records;
}

}  // namespace quorrin::gpu
