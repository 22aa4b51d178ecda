// Lamps, camera and lens, sky, view and settings. The short forms of the lamps and the
// settings fill fixed values for what they do not carry.
#include <algorithm>

#include "protocol/decoders.h"

namespace quorrin::decoders {
namespace {

constexpr std::uint32_t MAX_LIGHTS = 4096;
constexpr std::size_t SHORT_LIGHT_BYTES = 56, FULL_LIGHT_BYTES = 88;
constexpr std::uint32_t MAX_VIEW_SIDE = 8192;
constexpr std::uint32_t LIGHT_SEEN = 1u << 0;

enum : std::uint8_t {
  SETTINGS_TRANSPARENT_BACKDROP = 1u << 0,
  SETTINGS_NORMAL_MAPS = 1u << 1,
  SETTINGS_CLEARCOAT = 1u << 2,
  SETTINGS_ALPHA = 1u << 3,
};

Decoded<Light> light(Cursor& cursor, bool full) {
  QUORRIN_TRY(kind, cursor.u32("light kind"));
  const auto last_kind = static_cast<std::uint32_t>(full ? LightKind::Rect : LightKind::Spot);
  if (kind > last_kind) return Failed{ProtocolError::invalid(fmt::format("light kind {}", kind))};
  Light light;
  light.kind = static_cast<LightKind>(kind);
  QUORRIN_TRY(radiance, cursor.f32s<3>("light radiance"));
  QUORRIN_TRY(position, cursor.f32s<3>("light position"));
  QUORRIN_TRY(direction, cursor.f32s<3>("light direction"));
  QUORRIN_TRY(params, cursor.f32s<4>("light params"));
  for (int i = 0; i < 3; ++i) light.radiance[i] = std::max(radiance[i], 0.0f);
  light.position = position;
  light.direction = direction;
  light.range = std::max(params[0], 0.0f);
  light.cos_inner = params[1];
  light.cos_outer = params[2];
  light.radius = std::max(params[3], 0.0f);
  if (full) {
    QUORRIN_TRY(decay, cursor.f32("light decay"));
    QUORRIN_TRY(half_width, cursor.f32s<3>("rect half width"));
    QUORRIN_TRY(half_height, cursor.f32s<3>("rect half height"));
    QUORRIN_TRY(flags, cursor.u32("light flags"));
    light.decay = std::max(decay, 0.0f);
    light.rect_half_width = half_width;
    light.rect_half_height = half_height;
    light.seen = (flags & LIGHT_SEEN) != 0;
  }
  return light;
}

}  // namespace

Decoded<Inbound> lights(Cursor& cursor, bool full) {
  QUORRIN_TRY(count, cursor.u32("light count"));
  if (count > MAX_LIGHTS) return Failed{ProtocolError::invalid(fmt::format("{} lights", count))};
  inbound::Lights message;
  const std::size_t record = full ? FULL_LIGHT_BYTES : SHORT_LIGHT_BYTES;
  message.lights.reserve(std::min<std::size_t>(count, cursor.remaining() / record));
  for (std::uint32_t i = 0; i < count; ++i) {
    QUORRIN_TRY(lamp, light(cursor, full));
    message.lights.push_back(lamp);
  }
  return Inbound{std::move(message)};
}

Decoded<Inbound> camera(Cursor& cursor) {
  QUORRIN_TRY(matrix, cursor.f32s<16>("camera matrix"));
  QUORRIN_TRY(projection, cursor.f32s<16>("camera projection"));
  return Inbound{inbound::Camera{matrix, projection}};
}

Decoded<Inbound> lens(Cursor& cursor) {
  QUORRIN_TRY(aperture, cursor.f32("lens aperture"));
  QUORRIN_TRY(focus, cursor.f32("focus distance"));
  return Inbound{inbound::Lens{std::max(aperture, 0.0f), std::max(focus, 0.0f)}};
}

Decoded<Inbound> environment(Cursor& cursor) {
  QUORRIN_TRY(colour, cursor.f32s<3>("environment colour"));
  QUORRIN_TRY(intensity, cursor.f32("environment intensity"));
  QUORRIN_TRY(texture, cursor.u32("environment texture"));
  QUORRIN_TRY(rotation, cursor.f32("environment rotation"));
  for (float& channel : colour) channel = std::max(channel, 0.0f);
  return Inbound{inbound::Environment{colour, std::max(intensity, 0.0f), texture, rotation}};
}

Decoded<Inbound> view(Cursor& cursor) {
  QUORRIN_TRY(width, cursor.u32("view width"));
  QUORRIN_TRY(height, cursor.u32("view height"));
  if (width < 1 || width > MAX_VIEW_SIDE || height < 1 || height > MAX_VIEW_SIDE) {
    return Failed{ProtocolError::invalid(fmt::format("view {}x{}", width, height))};
  }
  return Inbound{inbound::View{width, height}};
}

Decoded<Inbound> settings(Cursor& cursor, bool full) {
  QUORRIN_TRY(bounces, cursor.u32("bounces"));
  QUORRIN_TRY(samples, cursor.u32("samples"));
  QUORRIN_TRY(frame_interval, cursor.u32("frame interval"));
  QUORRIN_TRY(flag_word, cursor.u32("settings flags"));
  const auto flags =
      static_cast<std::uint8_t>(full ? flag_word : flag_word & SETTINGS_TRANSPARENT_BACKDROP);
  Settings settings;
  settings.bounces = std::clamp(bounces, 1u, 32u);
  settings.samples = std::max(samples, 1u);
  settings.frame_interval = std::clamp(frame_interval, 4u, 1000u);
  settings.brightest = 24;
  settings.min_roughness = 0.03f;
  if (full) {
    QUORRIN_TRY(brightest, cursor.f32("brightest"));
    QUORRIN_TRY(min_roughness, cursor.f32("min roughness"));
    settings.brightest = std::max(brightest, 0.0f);
    settings.min_roughness = std::clamp(min_roughness, 0.0f, 1.0f);
  }
  settings.transparent_backdrop = (flags & SETTINGS_TRANSPARENT_BACKDROP) != 0;
  settings.normal_maps = (flags & SETTINGS_NORMAL_MAPS) != 0;
  settings.clearcoat = (flags & SETTINGS_CLEARCOAT) != 0;
  settings.alpha = (flags & SETTINGS_ALPHA) != 0;
  return Inbound{inbound::Settings{settings}};
}

}  // namespace quorrin::decoders
