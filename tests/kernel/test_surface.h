#pragma once
// A shading point built directly from material values, for the scattering tests: normal,
// face and coat normal all +z at the origin. The WGSL side turns a `TestMaterial` into the
// kernel's `Surface`; the CPU side into the reference model's material. A `Case` adds the
// directions to the viewer and the light, bound as `cases` at binding 17.
#include <array>
#include <cmath>
#include <string>

#include "brdf_reference.h"

namespace quorrin::test {

constexpr const char* TEST_SURFACE_WGSL = R"wgsl(
struct TestMaterial {
  base_roughness: vec4f,  // rgb: base colour; w: roughness
  tint_metalness: vec4f,  // rgb: specular tint; w: metalness
  params: vec4f,          // transmission, ior, specular strength, clearcoat
  coat: vec4f,            // x: clearcoat roughness; y: 1 when entering
}
fn test_surface(m: TestMaterial) -> Surface {
  let n = vec3f(0.0, 0.0, 1.0);
  var s: Surface;  // zero: at the origin, not emissive, no catcher
  s.normal = n;
  s.geometric = n;
  s.coat_normal = n;
  s.entering = m.coat.y > 0.5;
  s.base = m.base_roughness.rgb;
  s.alpha = 1.0;
  s.roughness = m.base_roughness.w;
  s.metalness = m.tint_metalness.w;
  s.transmission = m.params.x;
  s.ior = m.params.y;
  s.specular = m.params.z;
  s.specular_colour = m.tint_metalness.rgb;
  s.coat = m.params.w;
  s.coat_roughness = m.coat.x;
  return s;
}
)wgsl";

struct TestMaterial {
  std::array<float, 3> base{1, 1, 1};
  float roughness = 0.5f;
  std::array<float, 3> tint{1, 1, 1};
  float metalness = 0;
  float transmission = 0, ior = 1.5f, specular = 1, coat = 0;
  float coat_roughness = 1, entering = 1, pad[2] = {};

  RefMaterial reference() const {
    RefMaterial m;
    m.base = {base[0], base[1], base[2]};
    m.roughness = roughness;
    m.metalness = metalness;
    m.transmission = transmission;
    m.ior = ior;
    m.specular = specular;
    m.specular_colour = {tint[0], tint[1], tint[2]};
    m.coat = coat;
    m.coat_roughness = coat_roughness;
    return m;
  }
};
static_assert(sizeof(TestMaterial) == 64);

using Vec4f = std::array<float, 4>;

// A material seen along v (and lit along l where a test needs one).
struct Case {
  TestMaterial m;
  Vec4f v{0, 0, 1, 0};
  Vec4f l{0, 0, 1, 0};
};
static_assert(sizeof(Case) == 96);

// The test surface, the cases' binding, then a test's entry point.
inline std::string case_kernel_text(const char* entry) {
  return std::string(TEST_SURFACE_WGSL) + R"wgsl(
struct Case { m: TestMaterial, v: vec4f, l: vec4f }
@group(0) @binding(17) var<storage, read> cases: array<Case>;
)wgsl" + entry;
}

// The unit direction theta degrees from the normal (+z), at azimuth phi degrees.
inline Vec4f direction(double theta_degrees, double phi_degrees = 0) {
  const double t = theta_degrees * REF_PI / 180, p = phi_degrees * REF_PI / 180;
  return {static_cast<float>(std::sin(t) * std::cos(p)),
          static_cast<float>(std::sin(t) * std::sin(p)), static_cast<float>(std::cos(t)), 0};
}

inline TestMaterial material(std::array<float, 3> base, float roughness, float metalness) {
  TestMaterial m;
  m.base = base;
  m.roughness = roughness;
  m.metalness = metalness;
  return m;
}

}  // namespace quorrin::test
