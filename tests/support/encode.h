#pragma once
// The host's side of the inbound messages: a decoded message written back as the payload of
// the given kind. The fuzz oracle checks decoding against it.
#include <cstdint>
#include <vector>

#include "protocol/inbound.h"

namespace quorrin {

// `kind` picks the short or full form where a message has both; the message must be of the
// variant that the kind decodes to.
std::vector<std::uint8_t> encode(std::uint8_t kind, const Inbound& message);

// One message as it goes over the wire: the length (kind byte plus payload), the kind, the
// payload.
std::vector<std::uint8_t> framed(std::uint8_t kind, const std::vector<std::uint8_t>& payload);

// The variant that a kind decodes to, or −1 for an unknown kind.
int variant_of_kind(std::uint8_t kind);

}  // namespace quorrin
