#pragma once
// A read position over one message's payload. Every read names the field it reads, so that a
// payload that ends early or a value that is not a finite number is reported by that name,
// and every read advances the position (never past the end).
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "protocol/error.h"
#include "protocol/list.h"
#include "protocol/records.h"

namespace quorrin {

// An infinity or a NaN has every exponent bit set.
inline bool is_finite(float value) {
  constexpr std::uint32_t EXPONENT = 0x7F800000;
  return (std::bit_cast<std::uint32_t>(value) & EXPONENT) != EXPONENT;
}

ProtocolError not_finite(const char* name);

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> payload) : payload_(payload) {}

  std::size_t remaining() const { return payload_.size() - position_; }

  Decoded<std::uint8_t> u8(const char* name);
  Decoded<std::uint32_t> u32(const char* name);
  Decoded<float> f32(const char* name);  // finite
  // N consecutive floats: the size is tested first, then each value in turn.
  template <std::size_t N>
  Decoded<std::array<float, N>> f32s(const char* name);

  // Lists, copied once out of the payload after their size has been tested against it.
  Decoded<List<float>> f32_vec(std::uint64_t count, const char* name);  // every value finite
  Decoded<List<std::uint32_t>> u32_vec(std::uint64_t count);            // named "indices"
  // With `floats_of`, the bytes are floats that must all be finite; the error names it.
  Decoded<List<std::uint8_t>> bytes(std::uint64_t count, const char* name,
                                    const char* floats_of = nullptr);

  // The default material with the three blocks that both material forms open with.
  Decoded<Material> material_core();

 private:
  // The next n bytes, or null when the payload ends first; the position then stays put.
  const std::uint8_t* take(std::uint64_t n);
  // With `finite_name`, every value is a float that must be finite, and the error names it.
  template <class T>
  Decoded<List<T>> copy_list(std::uint64_t count, const char* name, const char* finite_name);

  std::span<const std::uint8_t> payload_;
  std::size_t position_ = 0;
};

template <std::size_t N>
Decoded<std::array<float, N>> Cursor::f32s(const char* name) {
  const std::uint8_t* at = take(N * sizeof(float));
  if (!at) return Failed{ProtocolError::truncated(name)};
  std::array<float, N> values;
  std::memcpy(values.data(), at, sizeof values);
  for (float value : values) {
    if (!is_finite(value)) return Failed{not_finite(name)};
  }
  return values;
}

}  // namespace quorrin

// Evaluates a Decoded expression: its value initialises `name`, or its error is returned from
// the enclosing function.
#define QUORRIN_TRY(name, expression)                                               \
  auto name##_decoded = (expression);                                               \
  if (!name##_decoded) return ::quorrin::Failed{std::move(name##_decoded).error()}; \
  auto name = *std::move(name##_decoded)
