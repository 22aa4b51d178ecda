#include "protocol/cursor.h"

#include <algorithm>

namespace quorrin {
namespace {

// Lists are copied and checked a block at a time, so that the check reads what the copy just
// left in the cache instead of making a second trip through memory.
constexpr std::size_t BLOCK_BYTES = 16 * 1024;

// Whether none of the floats in these bytes has every exponent bit set. Adding one to an
// exponent of all ones carries into the sign bit and to no other exponent; the fixed inner
// count lets the compiler vectorise the loop.
bool all_finite(const std::uint8_t* bytes, std::size_t count) {
  constexpr std::uint32_t EXPONENT = 0x7F800000, EXPONENT_ONE = 0x00800000;
  constexpr std::size_t STRIDE = 64;
  std::uint32_t carries = 0;
  std::size_t i = 0;
  for (; i + STRIDE <= count; i += STRIDE) {
    for (std::size_t j = 0; j < STRIDE; ++j) {
      std::uint32_t word;
      std::memcpy(&word, bytes + 4 * (i + j), 4);
      carries |= (word & EXPONENT) + EXPONENT_ONE;
    }
  }
  for (; i < count; ++i) {
    std::uint32_t word;
    std::memcpy(&word, bytes + 4 * i, 4);
    carries |= (word & EXPONENT) + EXPONENT_ONE;
  }
  return (carries & 0x80000000) == 0;
}

}  // namespace

ProtocolError not_finite(const char* name) {
  return ProtocolError::invalid(fmt::format("{} is not a finite number", name));
}

const std::uint8_t* Cursor::take(std::uint64_t n) {
  if (n > remaining()) return nullptr;
  const std::uint8_t* at = payload_.data() + position_;
  position_ += n;
  return at;
}

Decoded<std::uint8_t> Cursor::u8(const char* name) {
  const std::uint8_t* at = take(1);
  if (!at) return Failed{ProtocolError::truncated(name)};
  return *at;
}

Decoded<std::uint32_t> Cursor::u32(const char* name) {
  const std::uint8_t* at = take(4);
  if (!at) return Failed{ProtocolError::truncated(name)};
  std::uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

Decoded<float> Cursor::f32(const char* name) {
  const std::uint8_t* at = take(4);
  if (!at) return Failed{ProtocolError::truncated(name)};
  float value;
  std::memcpy(&value, at, 4);
  if (!is_finite(value)) return Failed{not_finite(name)};
  return value;
}

template <class T>
Decoded<List<T>> Cursor::copy_list(std::uint64_t count, const char* name,
                                   const char* finite_name) {
  // Tested by count, so that the byte size cannot overflow.
  if (count > remaining() / sizeof(T)) return Failed{ProtocolError::truncated(name)};
  const std::uint8_t* source = take(count * sizeof(T));
  List<T> list(count);
  auto* target = reinterpret_cast<std::uint8_t*>(list.data());
  const std::size_t size = count * sizeof(T);
  for (std::size_t done = 0; done < size; done += BLOCK_BYTES) {
    const std::size_t block = std::min(BLOCK_BYTES, size - done);
    std::memcpy(target + done, source + done, block);
    if (finite_name && !all_finite(target + done, block / sizeof(float))) {
      return Failed{
          ProtocolError::invalid(fmt::format("{} holds a value that is not finite", finite_name))};
    }
  }
  return list;
}

Decoded<List<float>> Cursor::f32_vec(std::uint64_t count, const char* name) {
  return copy_list<float>(count, name, name);
}

Decoded<List<std::uint32_t>> Cursor::u32_vec(std::uint64_t count) {
  return copy_list<std::uint32_t>(count, "indices", nullptr);
}

Decoded<List<std::uint8_t>> Cursor::bytes(std::uint64_t count, const char* name,
                                          const char* floats_of) {
  return copy_list<std::uint8_t>(count, name, floats_of);
}

Decoded<Material> Cursor::material_core() {
  Material material;
  QUORRIN_TRY(base_colour, f32s<4>("base colour"));
  QUORRIN_TRY(emissive, f32s<4>("emissive"));
  QUORRIN_TRY(params, f32s<4>("material params"));
  // Light is never negative: neither what a surface reflects nor what it gives off.
  material.base_colour = base_colour;
  for (int i = 0; i < 3; ++i) material.base_colour[i] = std::max(base_colour[i], 0.0f);
  for (int i = 0; i < 4; ++i) material.emissive[i] = std::max(emissive[i], 0.0f);
  for (int i = 0; i < 3; ++i) material.params[i] = std::clamp(params[i], 0.0f, 1.0f);
  material.params[3] = std::clamp(params[3], 1.0f, 3.0f);
  return material;
}

}  // namespace quorrin
