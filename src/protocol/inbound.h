#pragma once
// The decoded inbound messages: one variant for each kind, where the forms of meshes (2, 19),
// materials (4, 16), lamps (9, 17) and settings (13, 18) share theirs.
#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "protocol/records.h"

namespace quorrin {
namespace inbound {

struct Hello {  // kind 1; the renderer takes no action on it
  std::uint32_t hello = 0;
  bool operator==(const Hello&) const = default;
};
struct Mesh {  // kinds 2 and 19
  std::uint32_t id = 0;
  quorrin::Mesh mesh;
  bool operator==(const Mesh&) const = default;
};
struct RemoveMesh {  // kind 3
  std::uint32_t id = 0;
  bool operator==(const RemoveMesh&) const = default;
};
struct Material {  // kinds 4 and 16
  std::uint32_t id = 0;
  quorrin::Material material;
  bool operator==(const Material&) const = default;
};
struct RemoveMaterial {  // kind 5
  std::uint32_t id = 0;
  bool operator==(const RemoveMaterial&) const = default;
};
struct Texture {  // kind 6
  std::uint32_t id = 0;
  quorrin::Texture texture;
  bool operator==(const Texture&) const = default;
};
struct RemoveTexture {  // kind 7
  std::uint32_t id = 0;
  bool operator==(const RemoveTexture&) const = default;
};
struct Instances {  // kind 8: the whole list, in the host's order
  std::vector<Instance> instances;
  bool operator==(const Instances&) const = default;
};
struct Lights {  // kinds 9 and 17: the whole list, in the host's order
  std::vector<Light> lights;
  bool operator==(const Lights&) const = default;
};
// Kind 10. Both 4 × 4, column after column, used as they are: camera to world, and the
// inverse projection from normalised device coordinates (depth −1 near, +1 far) to camera space.
struct Camera {
  std::array<float, 16> matrix = {};
  std::array<float, 16> projection = {};
  bool operator==(const Camera&) const = default;
};
// Kind 20: a thin lens in front of the camera; a radius or a distance of 0 is a pinhole.
struct Lens {
  float aperture = 0;  // radius of the lens opening, world units, at least 0
  float focus = 0;     // distance of the plane in focus along the view axis, at least 0
  bool operator==(const Lens&) const = default;
};
struct Environment {  // kind 11: the sky
  std::array<float, 3> colour = {1, 1, 1};
  float intensity = 1;
  std::uint32_t texture = NO_TEXTURE;  // the sky picture; an id with the top bit set is none
  float rotation = 0;                  // radians about the vertical axis
  bool operator==(const Environment&) const = default;
};
struct View {  // kind 12: the picture's size in pixels
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const View&) const = default;
};
struct Settings {  // kinds 13 and 18
  quorrin::Settings settings;
  bool operator==(const Settings&) const = default;
};
struct FrameAck {  // kind 14: the host has taken the frame with this sequence number
  std::uint32_t frame_seq = 0;
  bool operator==(const FrameAck&) const = default;
};
struct Quit {  // kind 15
  bool operator==(const Quit&) const = default;
};

}  // namespace inbound

using Inbound =
    std::variant<inbound::Hello, inbound::Mesh, inbound::RemoveMesh, inbound::Material,
                 inbound::RemoveMaterial, inbound::Texture, inbound::RemoveTexture,
                 inbound::Instances, inbound::Lights, inbound::Camera, inbound::Environment,
                 inbound::View, inbound::Settings, inbound::FrameAck, inbound::Quit, inbound::Lens>;

// Kind bytes of the inbound messages.
enum : std::uint8_t {
  KIND_HELLO = 1,
  KIND_MESH = 2,
  KIND_REMOVE_MESH = 3,
  KIND_MATERIAL = 4,
  KIND_REMOVE_MATERIAL = 5,
  KIND_TEXTURE = 6,
  KIND_REMOVE_TEXTURE = 7,
  KIND_INSTANCES = 8,
  KIND_LIGHTS = 9,
  KIND_CAMERA = 10,
  KIND_ENVIRONMENT = 11,
  KIND_VIEW = 12,
  KIND_SETTINGS = 13,
  KIND_FRAME_ACK = 14,
  KIND_QUIT = 15,
  KIND_MATERIAL_FULL = 16,
  KIND_LIGHTS_FULL = 17,
  KIND_SETTINGS_FULL = 18,
  KIND_MESH_COLOURED = 19,  // protocol 3: a mesh whose flags may announce vertex colours
  KIND_LENS = 20,           // protocol 3
};

}  // namespace quorrin
