#pragma once
// Replaying a recorded message stream into a scene.
#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"
#include "scene/scene.h"

namespace quorrin::render {

// Applies every message of the recording in order, skipping kinds above 99 (the renderer's
// own outbound messages) without decoding them. The number of messages applied, or what
// went wrong: "the file ends inside a message" or the decoding error's text.
Result<std::uint64_t, std::string> replay(std::span<const std::uint8_t> recording, Scene& scene);

}  // namespace quorrin::render
