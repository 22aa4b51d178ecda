#pragma once
// The renderer's own copy of the host's scene. Decoded messages are applied to it; it keeps
// flags that tell the renderer what to upload again and whether the picture must start over,
// and a revision per mesh by which per-mesh caches know whether they are still valid.
#include <array>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "protocol/inbound.h"

namespace quorrin {

// What changed since the renderer last brought its copy up to date; the renderer clears them.
struct Changes {
  bool geometry = false;   // the set of meshes or a mesh's content
  bool instances = false;  // the placed objects, or what they refer to
  bool materials = false;
  bool textures = false;  // stored textures, or the sky picture's id
  bool lights = false;
  bool view_size = false;
  bool restart = false;  // the accumulated picture starts again from sample 0

  bool any() const;
  void clear() { *this = Changes{}; }
  bool operator==(const Changes&) const = default;
};

// What the server loop does about an applied message.
namespace outcome {
struct Applied {};     // the scene may have changed: see the change flags
struct Acknowledged {  // the host has taken this frame
  std::uint32_t frame_seq = 0;
};
struct Quit {};
struct Ignored {};  // nothing to do
}  // namespace outcome
using Outcome =
    std::variant<outcome::Applied, outcome::Acknowledged, outcome::Quit, outcome::Ignored>;

class Scene {
 public:
  // Takes the message over. Never fails: whatever decoding accepted is applied.
  Outcome apply(Inbound message);

  // The instances whose mesh id names a stored mesh, in list order. Their material ids need
  // not name a stored material.
  std::vector<Instance> drawable() const;

  const std::vector<Instance>& instances() const { return instances_; }
  const std::vector<Light>& lights() const { return lights_; }
  const Settings& settings() const { return settings_; }
  // The maps are walked in ascending id order, which fixes every index the kernel sees.
  const std::map<std::uint32_t, Mesh>& meshes() const { return meshes_; }
  const std::map<std::uint32_t, std::uint64_t>& mesh_revisions() const { return mesh_revisions_; }
  std::uint64_t revision_counter() const { return revision_counter_; }
  const std::map<std::uint32_t, Material>& materials() const { return materials_; }
  const std::map<std::uint32_t, Texture>& textures() const { return textures_; }

  const std::array<float, 3>& sky_colour() const { return sky_.colour; }
  float sky_intensity() const { return sky_.intensity; }
  std::uint32_t sky_texture() const { return sky_.texture; }  // negative as an i32: none
  float sky_rotation() const { return sky_.rotation; }

  bool camera_known() const { return camera_known_; }
  const std::array<float, 16>& camera_matrix() const { return camera_.matrix; }
  const std::array<float, 16>& camera_projection() const { return camera_.projection; }
  // The camera's thin lens; a pinhole until a lens message says otherwise.
  const inbound::Lens& lens() const { return lens_; }
  bool has_lens() const { return lens_.aperture > 0 && lens_.focus > 0; }

  bool view_known() const { return view_known_; }
  std::uint32_t view_width() const { return view_.width; }
  std::uint32_t view_height() const { return view_.height; }

  Changes changes;

 private:
  struct Apply;

  std::vector<Instance> instances_;
  std::vector<Light> lights_;
  Settings settings_;
  // Every stored mesh has a revision: the counter's value right after it was last stored.
  std::map<std::uint32_t, Mesh> meshes_;
  std::map<std::uint32_t, std::uint64_t> mesh_revisions_;
  std::uint64_t revision_counter_ = 0;
  std::map<std::uint32_t, Material> materials_;
  std::map<std::uint32_t, Texture> textures_;
  inbound::Environment sky_;
  bool camera_known_ = false;
  inbound::Camera camera_;
  inbound::Lens lens_;
  bool view_known_ = false;
  inbound::View view_;
};

}  // namespace quorrin
