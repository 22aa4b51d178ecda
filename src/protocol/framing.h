#pragma once
// Length-prefixed messages in both directions: a u32 length L (1 + the payload's size), a kind
// byte and the payload, all little-endian, with nothing between messages.
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/error.h"
#include "protocol/inbound.h"
#include "protocol/stream.h"

namespace quorrin {

static_assert(std::endian::native == std::endian::little,
              "the wire and GPU records are little-endian");

inline constexpr std::uint32_t MAX_MESSAGE = 0x40000000;  // largest inbound L, kind byte included

enum : std::uint8_t { KIND_READY = 101, KIND_FRAME = 102, KIND_ERROR = 103 };
inline constexpr std::uint32_t PROTOCOL_VERSION = 3;  // sent in the ready message

// One inbound message as it came off the wire: exactly L bytes, the kind byte first.
// Left uninitialised until read, since it may be as large as 1 GiB.
struct RawMessage {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
  std::uint8_t kind() const { return data[0]; }
  std::span<const std::uint8_t> payload() const { return bytes().subspan(1); }
};

struct EndOfInput {};

// What a read gives: a message, the clean end of the input, or the problem.
template <class T>
using ReadOutcome = std::variant<T, EndOfInput, ProtocolError>;

// Reads one message. The input ending anywhere inside the length is a clean end; ending
// inside the body is an error.
ReadOutcome<RawMessage> read_raw_message(InputStream& in);

// Reads one message and decodes it: the decoded message, the clean end, or the problem.
ReadOutcome<Inbound> read_message(InputStream& in);

// The u32 byte count and the UTF-8 bytes of a text.
std::vector<std::uint8_t> string_bytes(std::string_view text);

// Writes one message whose payload is the parts in order, then flushes. Returns the
// operating system's error number of the first failure, 0 on success.
int write_message(OutputStream& out, std::uint8_t kind,
                  std::initializer_list<std::span<const std::uint8_t>> parts);

struct FrameHeader {
  std::uint32_t sequence = 0;  // 1 for the first frame, then one more per frame
  std::uint32_t width = 0, height = 0;
  std::uint32_t samples = 0;  // samples per pixel in the picture
  float sample_ms = 0;        // estimated milliseconds of one sample pass
};
inline constexpr std::size_t FRAME_HEADER_BYTES = 23;

// A frame message: the 23-byte header, then the half-float RGBA rows as they are.
int write_frame(OutputStream& out, const FrameHeader& header, std::span<const std::uint8_t> pixels);

// What the server sends the host.
namespace outbound {
struct Ready {
  std::string description;
};
struct Frame {
  FrameHeader header;
  std::vector<std::uint8_t> pixels;
};
struct Error {
  std::string text;
};
}  // namespace outbound
using Outbound = std::variant<outbound::Ready, outbound::Frame, outbound::Error>;

int write_outbound(OutputStream& out, const Outbound& message);

}  // namespace quorrin
