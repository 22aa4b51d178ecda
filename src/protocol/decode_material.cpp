// Materials in their two forms: the short one of four map ids, and the full one with every
// slot's transform and wraps.
#include <algorithm>

#include "protocol/decoders.h"

namespace quorrin::decoders {
namespace {

constexpr std::uint32_t SHORT_FLAGS = MATERIAL_MAP_ALPHA;
constexpr std::uint32_t FULL_FLAGS = MATERIAL_MAP_ALPHA | MATERIAL_SHADOW_CATCHER;
constexpr std::uint32_t SHORT_FORM_MAPS = 4;  // base colour, roughness, metalness, emissive

float unit(float value) { return std::clamp(value, 0.0f, 1.0f); }

Decoded<Wrap> wrap(std::uint32_t material_id, std::uint32_t value) {
  if (value > static_cast<std::uint32_t>(Wrap::Mirror)) {
    return Failed{ProtocolError::invalid(fmt::format("material {}: wrap {}", material_id, value))};
  }
  return static_cast<Wrap>(value);
}

// One slot of the full form: texture id, transform, and the wraps along u (the lowest byte)
// and v (the upper three bytes).
Decoded<MapRef> map_slot(Cursor& cursor, std::uint32_t material_id) {
  QUORRIN_TRY(texture, cursor.u32("material map"));
  QUORRIN_TRY(transform, cursor.f32s<6>("map transform"));
  QUORRIN_TRY(wraps, cursor.u32("map wrap"));
  QUORRIN_TRY(wrap_u, wrap(material_id, wraps & 0xFF));
  QUORRIN_TRY(wrap_v, wrap(material_id, wraps >> 8));
  return MapRef{texture, transform, {wrap_u, wrap_v}};
}

}  // namespace

Decoded<Inbound> material_short(Cursor& cursor) {
  QUORRIN_TRY(id, cursor.u32("material id"));
  QUORRIN_TRY(material, cursor.material_core());
  for (std::uint32_t slot = 0; slot < SHORT_FORM_MAPS; ++slot) {
    QUORRIN_TRY(texture, cursor.u32("material map"));
    material.maps[slot].texture = texture;
  }
  QUORRIN_TRY(alpha_test, cursor.f32("alpha test"));
  QUORRIN_TRY(flags, cursor.u32("material flags"));
  material.alpha_test = unit(alpha_test);
  material.flags = flags & SHORT_FLAGS;
  return Inbound{inbound::Material{id, material}};
}

Decoded<Inbound> material_full(Cursor& cursor) {
  QUORRIN_TRY(id, cursor.u32("material id"));
  QUORRIN_TRY(material, cursor.material_core());
  QUORRIN_TRY(alpha_test, cursor.f32("alpha test"));
  QUORRIN_TRY(flags, cursor.u32("material flags"));
  QUORRIN_TRY(normal_scale, cursor.f32s<2>("normal scale"));
  QUORRIN_TRY(clearcoat, cursor.f32("clearcoat"));
  QUORRIN_TRY(clearcoat_roughness, cursor.f32("clearcoat roughness"));
  QUORRIN_TRY(specular, cursor.f32("specular"));
  QUORRIN_TRY(specular_colour, cursor.f32s<3>("specular colour"));
  material.alpha_test = unit(alpha_test);
  material.flags = flags & FULL_FLAGS;
  material.normal_scale = normal_scale;
  material.clearcoat = unit(clearcoat);
  material.clearcoat_roughness = unit(clearcoat_roughness);
  material.specular = unit(specular);
  for (int i = 0; i < 3; ++i) material.specular_colour[i] = std::max(specular_colour[i], 0.0f);
  for (MapRef& slot : material.maps) {
    QUORRIN_TRY(map, map_slot(cursor, id));
    slot = map;
  }
  return Inbound{inbound::Material{id, material}};
}

}  // namespace quorrin::decoders
