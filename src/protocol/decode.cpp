#include "protocol/decode.h"

#include "protocol/decoders.h"

namespace quorrin {
namespace {

// The messages that carry one u32 and nothing else.
template <class Message>
Decoded<Inbound> single(Cursor& cursor, const char* name) {
  QUORRIN_TRY(value, cursor.u32(name));
  return Inbound{Message{value}};
}

Decoded<Inbound> by_kind(std::uint8_t kind, Cursor& cursor) {
  switch (kind) {
    case KIND_HELLO: return single<inbound::Hello>(cursor, "hello");
    case KIND_MESH: return decoders::mesh(cursor, false);
    case KIND_REMOVE_MESH: return single<inbound::RemoveMesh>(cursor, "mesh id");
    case KIND_MATERIAL: return decoders::material_short(cursor);
    case KIND_REMOVE_MATERIAL: return single<inbound::RemoveMaterial>(cursor, "material id");
    case KIND_TEXTURE: return decoders::texture(cursor);
    case KIND_REMOVE_TEXTURE: return single<inbound::RemoveTexture>(cursor, "texture id");
    case KIND_INSTANCES: return decoders::instances(cursor);
    case KIND_LIGHTS: return decoders::lights(cursor, false);
    case KIND_CAMERA: return decoders::camera(cursor);
    case KIND_ENVIRONMENT: return decoders::environment(cursor);
    case KIND_VIEW: return decoders::view(cursor);
    case KIND_SETTINGS: return decoders::settings(cursor, false);
    case KIND_FRAME_ACK: return single<inbound::FrameAck>(cursor, "frame seq");
    case KIND_QUIT: return Inbound{inbound::Quit{}};
    case KIND_MATERIAL_FULL: return decoders::material_full(cursor);
    case KIND_LIGHTS_FULL: return decoders::lights(cursor, true);
    case KIND_SETTINGS_FULL: return decoders::settings(cursor, true);
    case KIND_MESH_COLOURED: return decoders::mesh(cursor, true);
    case KIND_LENS: return decoders::lens(cursor);
    default: return Failed{ProtocolError::UnknownKind{kind}};
  }
}

}  // namespace

Decoded<Inbound> decode(std::uint8_t kind, std::span<const std::uint8_t> payload) {
  Cursor cursor(payload);
  Decoded<Inbound> message = by_kind(kind, cursor);
  if (message && cursor.remaining() != 0) {
    return Failed{
        ProtocolError::invalid(fmt::format("{} stray bytes after message", cursor.remaining()))};
  }
  return message;
}

}  // namespace quorrin
