#pragma once
// The renderer's CPU work for a stream of host messages, short of every GPU call: each message
// is decoded and applied to a scene store, and whatever the change flags name is prepared the
// way the renderer's sync prepares it (mesh trees and their packing, the top
// tree, material records and map keys and layers (not their resampled texels), emissive triangles
// and their alias table, lamps, the sky's texels and sampling grid). The upload fuzz target runs
// it, and its corpus is replayed through it in the tests.
#include <cstdint>
#include <span>

namespace quorrin {

// The input is a sequence of messages, each a kind byte, a u16 little-endian payload length
// and the payload (a last message cut short keeps what there is), and of single zero bytes,
// at which the copy is brought up to date as the server does after a burst of messages; so it
// is at the end. Messages that do not decode are skipped. Returns the number applied.
std::size_t run_upload_steps(std::span<const std::uint8_t> input);

}  // namespace quorrin
