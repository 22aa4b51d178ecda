#pragma once
// The bench mode's built-in scene: a ground plane and a ten-by-ten grid of spheres in three
// materials, lit by a directional lamp and a point lamp, or by a procedural sky with a sun.
#include <cstdint>
#include <vector>

#include "protocol/inbound.h"

namespace quorrin::bench {

struct SceneOptions {
  std::uint32_t segments = 128;  // around the sphere; it has half as many rings
  std::uint32_t bounces = 6;
  std::uint32_t samples = 0xffffffffu;
  bool sky = false;  // the sky picture instead of the directional lamp
  std::uint32_t width = 1400, height = 800;
};

// A radius-1 sphere of segments x segments triangles, with normals and uvs; the seam and the
// poles repeat their vertices.
Mesh sphere_mesh(std::uint32_t segments);

// 2048 x 1024 float texels: a blue gradient above the horizon, grey below, and a sun.
Texture sky_picture();

// The messages that build the scene, in the order they are applied.
std::vector<Inbound> test_scene(const SceneOptions& options);

}  // namespace quorrin::bench
