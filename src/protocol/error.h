#pragma once
// The error of reading and decoding inbound messages. Its text is what the server reports to
// the host before it stops.
#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "base/result.h"

namespace quorrin {

class ProtocolError {
 public:
  struct Io {
    std::string text;  // the operating system's own words
  };
  struct TooLarge {
    std::size_t length;
  };
  struct UnknownKind {
    std::uint8_t kind;
  };
  struct Truncated {
    const char* field;  // the field being read when the payload ran out
  };
  struct Invalid {
    std::string text;
  };
  using Variant = std::variant<Io, TooLarge, UnknownKind, Truncated, Invalid>;

  template <class V>
  requires std::is_constructible_v<Variant, V> ProtocolError(V v) : v_(std::move(v)) {}

  static ProtocolError io(int os_error);
  static ProtocolError short_read() { return Io{"failed to fill whole buffer"}; }
  static ProtocolError truncated(const char* field) { return Truncated{field}; }
  static ProtocolError invalid(std::string text) { return Invalid{std::move(text)}; }

  const Variant& variant() const { return v_; }
  std::string text() const;

 private:
  Variant v_;
};

// A decoded value, or the first problem met while reading it.
template <class T>
using Decoded = Result<T, ProtocolError>;

}  // namespace quorrin

template <>
struct fmt::formatter<quorrin::ProtocolError> : fmt::formatter<std::string> {
  auto format(const quorrin::ProtocolError& e, format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};
