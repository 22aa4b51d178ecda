#pragma once
// What must hold of `decode` for any input whatever: it fails with a proper error, or what it
// accepts is internally consistent and writes back to a payload of the same size that decodes
// to the same message (and, where decoding normalises nothing, to the very same bytes).
#include <cstdint>
#include <span>
#include <string>

namespace quorrin {

// `input` is the kind byte followed by the payload. Returns what went wrong, or nothing.
std::string check_decode(std::span<const std::uint8_t> input);

}  // namespace quorrin
