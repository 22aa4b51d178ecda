#include "render/replay.h"

#include <cstring>

#include "protocol/decode.h"

namespace quorrin::render {

Result<std::uint64_t, std::string> replay(std::span<const std::uint8_t> recording, Scene& scene) {
  std::uint64_t applied = 0;
  while (!recording.empty()) {
    std::uint32_t length = 0;
    if (recording.size() >= 5) std::memcpy(&length, recording.data(), 4);
    if (length == 0 || length > recording.size() - 4) {
      return Failed{std::string("the file ends inside a message")};
    }
    const std::uint8_t kind = recording[4];
    std::span<const std::uint8_t> payload = recording.subspan(5, length - 1);
    recording = recording.subspan(4 + std::size_t{length});
    if (kind > 99) continue;
    Decoded<Inbound> message = decode(kind, payload);
    if (!message) return Failed{message.error().text()};
    scene.apply(std::move(*message));
    ++applied;
  }
  return applied;
}

}  // namespace quorrin::render
