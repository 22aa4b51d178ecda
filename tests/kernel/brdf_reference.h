#pragma once
// The scattering model's closed forms worked out on the CPU in double precision, for spot
// values of the kernel's evaluation and pdf.
#include <algorithm>
#include <cmath>

namespace quorrin::test {

struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 normalized(V3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }

constexpr double REF_PI = 3.14159265358979323846;

// The material quantities of a shading point that the model reads.
struct RefMaterial {
  V3 base{1, 1, 1};
  double roughness = 0.5, metalness = 0, transmission = 0, ior = 1.5;
  double specular = 1;
  V3 specular_colour{1, 1, 1};
  double coat = 0, coat_roughness = 1;
};

inline double ref_ggx_d(double nh, double a) {
  double d = nh * nh * (a * a - 1) + 1;
  return a * a / (REF_PI * d * d);
}
inline double ref_g1(double nx, double a) {
  return 2 * nx / (nx + std::sqrt(a * a + (1 - a * a) * nx * nx));
}
inline double ref_lambda(double nx, double a) {
  double c2 = std::max(nx * nx, 1e-8);
  return 0.5 * (std::sqrt(1 + a * a * (1 - c2) / c2) - 1);
}
inline double ref_g2(double nl, double nv, double a) {
  return 1 / (1 + ref_lambda(nl, a) + ref_lambda(nv, a));
}
inline double schlick(double f0, double f90, double c) {
  return f0 + (f90 - f0) * std::pow(1 - std::clamp(c, 0.0, 1.0), 5);
}
inline V3 schlick(V3 f0, V3 f90, double c) {
  return {schlick(f0.x, f90.x, c), schlick(f0.y, f90.y, c), schlick(f0.z, f90.z, c)};
}
inline V3 ref_tint(const RefMaterial& s) {
  double f0 = std::pow((s.ior - 1) / (s.ior + 1), 2);
  auto cap = [&](double t) { return std::min(f0 * t, 1.0) * s.specular; };
  return {cap(s.specular_colour.x), cap(s.specular_colour.y), cap(s.specular_colour.z)};
}
inline V3 ref_f0(const RefMaterial& s) {
  return ref_tint(s) * (1 - s.metalness) + s.base * s.metalness;
}
inline double ref_f90(const RefMaterial& s) { return s.specular + (1 - s.specular) * s.metalness; }
inline double ref_luminance(V3 c) { return 0.2126 * c.x + 0.7152 * c.y + 0.0722 * c.z; }

// The base layer in the opaque branch, normal +z; the diffuse weight is divided by the
// branch's probability 1 - transmission (1 - metalness).
inline V3 ref_eval_brdf(const RefMaterial& s, V3 v, V3 l) {
  if (l.z <= 0) return {};
  double nv = std::max(v.z, 1e-4), a = s.roughness * s.roughness;
  V3 h = normalized(v + l);
  double vh = dot(v, h);
  double f90 = ref_f90(s);
  V3 spec = schlick(ref_f0(s), {f90, f90, f90}, vh) *
            (ref_ggx_d(std::max(h.z, 0.0), a) * ref_g2(l.z, nv, a) / (4 * l.z * nv));
  V3 share = schlick(ref_tint(s), {s.specular, s.specular, s.specular}, vh);
  double opaque = 1 - s.transmission * (1 - s.metalness);
  double weight = opaque > 0 ? (1 - s.transmission) / opaque : 0;
  double diffuse =
      (1 - s.metalness) * weight * (1 - std::max({share.x, share.y, share.z})) / REF_PI;
  return spec + s.base * diffuse;
}

inline double ref_spec_probability(const RefMaterial& s, V3 v) {
  double f90 = ref_f90(s);
  double spec = ref_luminance(schlick(ref_f0(s), {f90, f90, f90}, std::max(v.z, 1e-4)));
  if (spec <= 0) return 0;
  double diff = ref_luminance(s.base) * (1 - s.metalness) * (1 - s.transmission);
  return std::clamp(spec / std::max(spec + diff, 1e-6), 0.1, 0.9);
}

inline double ref_coat_through(const RefMaterial& s, V3 v) {
  return 1 - s.coat * schlick(0.04, 1, v.z);
}

// The coat's own reflection, coat normal +z.
inline double ref_coat_brdf(const RefMaterial& s, V3 v, V3 l) {
  if (l.z <= 0) return 0;
  double nv = std::max(v.z, 1e-4), a = s.coat_roughness * s.coat_roughness;
  V3 h = normalized(v + l);
  return s.coat * schlick(0.04, 1, dot(v, h)) * ref_ggx_d(std::max(h.z, 0.0), a) *
         ref_g2(l.z, nv, a) / (4 * l.z * nv);
}

// The pdf of reflecting v about a visible normal (normal +z), for l above the surface.
inline double ref_vndf_pdf(V3 v, V3 l, double a) {
  if (l.z <= 0) return 0;
  double nv = std::max(v.z, 1e-4);
  V3 h = normalized(v + l);
  return ref_g1(nv, a) * ref_ggx_d(std::max(h.z, 0.0), a) / (4 * nv);
}

// The opaque sampling pdf, normal and coat normal both +z.
inline double ref_bsdf_pdf(const RefMaterial& s, V3 v, V3 l) {
  double base = 0;
  if (l.z > 0) {
    double p = ref_spec_probability(s, v);
    base = p * ref_vndf_pdf(v, l, s.roughness * s.roughness) + (1 - p) * l.z / REF_PI;
  }
  if (s.coat <= 0) return base;
  double p_coat = 1 - ref_coat_through(s, v);
  return p_coat * ref_vndf_pdf(v, l, s.coat_roughness * s.coat_roughness) + (1 - p_coat) * base;
}

// Exact unpolarised dielectric reflectance, eta = incident over far index.
inline double ref_fresnel_dielectric(double cos_i, double eta) {
  double sin2_t = eta * eta * (1 - cos_i * cos_i);
  if (sin2_t >= 1) return 1;
  double cos_t = std::sqrt(1 - sin2_t);
  double rs = (eta * cos_i - cos_t) / (eta * cos_i + cos_t);
  double rp = (cos_i - eta * cos_t) / (cos_i + eta * cos_t);
  return 0.5 * (rs * rs + rp * rp);
}

}  // namespace quorrin::test
