#include "upload/emitters.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "upload/alias_table.h"

namespace quorrin::upload {

namespace {

using Vec3 = std::array<float, 3>;

Vec3 to_world(const std::array<float, 12>& t, const float* p) {
  Vec3 w;
  for (int r = 0; r < 3; ++r)
    w[r] = t[4 * r] * p[0] + t[4 * r + 1] * p[1] + t[4 * r + 2] * p[2] + t[4 * r + 3];
  return w;
}

float triangle_area(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 e1 = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  Vec3 e2 = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  Vec3 n = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
            e1[0] * e2[1] - e1[1] * e2[0]};
  return 0.5f * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

GpuEmitter triangle_record(const Vec3 (&corner)[3], const float* (&uv)[3], std::uint32_t material) {
  GpuEmitter g;
  g.a = corner[0];
  g.b = corner[1];
  g.c = corner[2];
  g.material = static_cast<float>(material);
  std::copy_n(uv[0], 2, g.uv_a.begin());
  std::copy_n(uv[1], 2, g.uv_b.begin());
  std::copy_n(uv[2], 2, g.uv_c.begin());
  return g;
}

}  // namespace

float emission_weight(const Material& material) {
  const auto& e = material.emissive;
  float r = e[3] * e[0], g = e[3] * e[1], b = e[3] * e[2];
  const float w =
      0.2126f * std::max(r, 0.0f) + 0.7152f * std::max(g, 0.0f) + 0.0722f * std::max(b, 0.0f);
  return std::min(w, FLT_MAX);  // an emission beyond f32 would make the pdfs NaN
}

Emitters collect_emitters(std::span<const PlacedEmitter> placed, std::size_t cap) {
  static constexpr float NO_UV[2] = {0, 0};
  Emitters emitters;
  std::vector<double> weights;
  for (const PlacedEmitter& p : placed) {
    float w = emission_weight(*p.material);
    if (!(w > 0)) continue;
    const Mesh& mesh = *p.mesh;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      Vec3 corner[3];
      const float* uv[3];
      for (int k = 0; k < 3; ++k) {
        std::uint32_t i = mesh.indices[t + k];
        corner[k] = to_world(p.transform, mesh.positions.data() + 3 * std::size_t{i});
        uv[k] = mesh.uvs ? mesh.uvs->data() + 2 * std::size_t{i} : NO_UV;
      }
      float area = triangle_area(corner[0], corner[1], corner[2]);
      if (!(area > 0) || !std::isfinite(area)) continue;
      if (emitters.records.size() == cap) return {};
      emitters.records.push_back(triangle_record(corner, uv, p.material_index));
      weights.push_back(static_cast<double>(area) * static_cast<double>(w));
    }
  }
  auto cells = alias_table(weights);
  if (!cells) return {};
  double sum = 0;
  for (std::size_t i = 0; i < weights.size(); ++i) {
    emitters.records[i].keep = (*cells)[i].keep;
    emitters.records[i].other = static_cast<float>((*cells)[i].other);
    sum += weights[i];
  }
  emitters.weight = static_cast<float>(std::min(sum, double{FLT_MAX}));
  return emitters;
}

}  // namespace quorrin::upload
