#pragma once
// Building inbound payloads for the tests, a field at a time.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "protocol/decode.h"

namespace quorrin::wire {

using Bytes = std::vector<std::uint8_t>;

inline Bytes u32(std::uint32_t v) {
  return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}
inline Bytes u8(std::uint8_t v) { return {v}; }
inline Bytes f32s(std::initializer_list<float> values) {
  Bytes bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.begin(), bytes.size());
  return bytes;
}
inline Bytes f32(float v) { return f32s({v}); }
inline Bytes zeros(std::size_t n) { return Bytes(n, 0); }
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
inline Bytes repeat(const Bytes& part, std::size_t times) {
  Bytes all;
  for (std::size_t i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// "ok" or the error's text.
inline std::string outcome(std::uint8_t kind, const Bytes& payload) {
  Decoded<Inbound> decoded = decode(kind, payload);
  return decoded ? "ok" : decoded.error().text();
}

// The decoded message, which must be of this variant.
template <class Message>
Message decoded_as(std::uint8_t kind, const Bytes& payload) {
  Decoded<Inbound> decoded = decode(kind, payload);
  if (!decoded) throw std::runtime_error(decoded.error().text());
  return std::get<Message>(*std::move(decoded));
}

}  // namespace quorrin::wire
