#pragma once
// The kernel's hash and Sobol sequences worked out on the CPU. The Sobol points come from
// the classic direction-number recurrence over the m values of each primitive polynomial,
// not from the kernel's shift-register form, so the two check each other.
#include <array>
#include <cstdint>

namespace quorrin::test {

constexpr std::uint32_t pcg(std::uint32_t v) {
  std::uint32_t state = v * 747796405u + 2891336453u;
  std::uint32_t word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

constexpr std::uint32_t reverse_bits(std::uint32_t x) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((x >> i) & 1u) << (31 - i);
  return r;
}

constexpr float to_unit(std::uint32_t x) { return static_cast<float>(x >> 8) / 16777216.0f; }

constexpr std::uint32_t hash_combine(std::uint32_t seed, std::uint32_t v) {
  return seed ^ (v + (seed << 6) + (seed >> 2));
}

constexpr std::uint32_t nested_uniform_scramble(std::uint32_t x, std::uint32_t seed) {
  std::uint32_t v = reverse_bits(x) + seed;
  for (std::uint32_t k : {0x6c50b47cu, 0xb82f1e52u, 0xc7afe638u, 0x8d22f6e6u}) v ^= v * k;
  return reverse_bits(v);
}

// Direction numbers v_k = m_k / 2^k (k = 1 .. 32) of the polynomial
// x^s + a_1 x^(s-1) + ... + a_(s-1) x + 1, with `a` holding a_1 .. a_(s-1) as bits from the
// highest, and the initial odd m_1 .. m_s.
template <int S>
constexpr std::array<std::uint32_t, 32> direction_numbers(std::uint32_t a,
                                                          std::array<std::uint32_t, S> m_init) {
  std::array<std::uint64_t, 33> m{};
  for (int k = 1; k <= S; ++k) m[k] = m_init[k - 1];
  for (int k = S + 1; k <= 32; ++k) {
    std::uint64_t next = (m[k - S] << S) ^ m[k - S];
    for (int j = 1; j < S; ++j)
      if ((a >> (S - 1 - j)) & 1u) next ^= m[k - j] << j;
    m[k] = next;
  }
  std::array<std::uint32_t, 32> v{};
  for (int k = 1; k <= 32; ++k) v[k - 1] = static_cast<std::uint32_t>(m[k] << (32 - k));
  return v;
}

// Sobol dimensions one to four of a point index as 32-bit fractions, unscrambled.
inline std::array<std::uint32_t, 4> sobol4(std::uint32_t index) {
  static const auto d2 = direction_numbers<1>(0u, {1u});          // x + 1
  static const auto d3 = direction_numbers<2>(1u, {1u, 3u});      // x^2 + x + 1
  static const auto d4 = direction_numbers<3>(1u, {1u, 3u, 1u});  // x^3 + x + 1 (a = 0, 1)
  std::array<std::uint32_t, 4> p{reverse_bits(index), 0, 0, 0};
  for (int k = 0; k < 32; ++k) {
    if (((index >> k) & 1u) == 0) continue;
    p[1] ^= d2[k];
    p[2] ^= d3[k];
    p[3] ^= d4[k];
  }
  return p;
}

// One four-dimensional draw of a pixel's sequence.
inline std::array<float, 4> next4(std::uint32_t sample, std::uint32_t seed, std::uint32_t draw,
                                  std::uint32_t mask) {
  std::uint32_t draw_seed = pcg(hash_combine(seed, draw));
  auto p = sobol4(nested_uniform_scramble(sample, draw_seed) & mask);
  std::array<float, 4> out{};
  for (std::uint32_t i = 0; i < 4; ++i)
    out[i] = to_unit(nested_uniform_scramble(p[i], hash_combine(draw_seed, i)));
  return out;
}

inline std::uint32_t pixel_seed(std::uint32_t x, std::uint32_t y) {
  return pcg(x ^ pcg(y + 0x632BE5ABu));
}

inline std::uint32_t pixel_hash_state(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                      std::uint32_t n) {
  return pcg(x + y * width) ^ pcg(n * 9781u + 0x9E3779B9u);
}

}  // namespace quorrin::test
