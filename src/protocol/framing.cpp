#include "protocol/framing.h"

#include <cstring>

#include "protocol/decode.h"

namespace quorrin {
namespace {

std::span<const std::uint8_t> value_bytes(const auto& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

}  // namespace

ReadOutcome<RawMessage> read_raw_message(InputStream& in) {
  std::uint8_t prefix[4];
  InputStream::Got got = in.read_exact(prefix);
  if (got.error != 0) return ProtocolError::io(got.error);
  if (got.bytes < sizeof prefix) return EndOfInput{};

  std::uint32_t length;
  std::memcpy(&length, prefix, sizeof length);
  if (length == 0) return ProtocolError::truncated("kind");
  if (length > MAX_MESSAGE) return ProtocolError::TooLarge{length};

  RawMessage message;
  message.data = std::make_unique_for_overwrite<std::uint8_t[]>(length);
  message.size = length;
  got = in.read_exact({message.data.get(), message.size});
  if (got.error != 0) return ProtocolError::io(got.error);
  if (got.bytes < length) return ProtocolError::short_read();
  return message;
}

ReadOutcome<Inbound> read_message(InputStream& in) {
  ReadOutcome<RawMessage> raw = read_raw_message(in);
  if (auto* end = std::get_if<EndOfInput>(&raw)) return *end;
  if (auto* error = std::get_if<ProtocolError>(&raw)) return std::move(*error);
  const RawMessage& message = std::get<RawMessage>(raw);
  Decoded<Inbound> decoded = decode(message.kind(), message.payload());
  if (!decoded) return std::move(decoded).error();
  return *std::move(decoded);
}

std::vector<std::uint8_t> string_bytes(std::string_view text) {
  auto count = static_cast<std::uint32_t>(text.size());
  std::vector<std::uint8_t> bytes(sizeof count + text.size());
  std::memcpy(bytes.data(), &count, sizeof count);
  std::memcpy(bytes.data() + sizeof count, text.data(), text.size());
  return bytes;
}

int write_message(OutputStream& out, std::uint8_t kind,
                  std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::uint64_t length = 1;
  for (auto part : parts) length += part.size();
  auto prefix = static_cast<std::uint32_t>(length);
  if (int error = out.write(value_bytes(prefix))) return error;
  if (int error = out.write(value_bytes(kind))) return error;
  for (auto part : parts) {
    if (int error = out.write(part)) return error;
  }
  return out.flush();
}

int write_frame(OutputStream& out, const FrameHeader& header,
                std::span<const std::uint8_t> pixels) {
  std::uint8_t head[FRAME_HEADER_BYTES] = {};
  std::memcpy(head + 0, &header.sequence, 4);
  std::memcpy(head + 4, &header.width, 4);
  std::memcpy(head + 8, &header.height, 4);
  std::memcpy(head + 12, &header.samples, 4);
  std::memcpy(head + 16, &header.sample_ms, 4);
  return write_message(out, KIND_FRAME, {head, pixels});
}

int write_outbound(OutputStream& out, const Outbound& message) {
  struct Write {
    OutputStream& out;
    int operator()(const outbound::Ready& m) const {
      return write_message(out, KIND_READY,
                           {value_bytes(PROTOCOL_VERSION), string_bytes(m.description)});
    }
    int operator()(const outbound::Frame& m) const { return write_frame(out, m.header, m.pixels); }
    int operator()(const outbound::Error& m) const {
      return write_message(out, KIND_ERROR, {string_bytes(m.text)});
    }
  };
  return std::visit(Write{out}, message);
}

}  // namespace quorrin
