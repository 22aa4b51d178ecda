#pragma once
// Turns one inbound message's kind byte and payload into its record. Every field is checked
// as it is read, values with a valid range are clamped, and the first problem is returned
// with a text that names the field.
#include <cstdint>
#include <span>

#include "protocol/error.h"
#include "protocol/inbound.h"

namespace quorrin {

// Pure: no state between calls, no output.
Decoded<Inbound> decode(std::uint8_t kind, std::span<const std::uint8_t> payload);

}  // namespace quorrin
