#pragma once
// Host image of the kernel's camera block (binding 1, 240 bytes) for the kernel tests:
// identity matrices, nothing placed (the top root is NO_NODE), everything else zero.
#include <array>
#include <cstddef>
#include <cstdint>

namespace quorrin::test {

struct Camera {
  std::array<float, 16> world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<float, 16> projection_inverse = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<float, 4> env = {};
  std::array<std::uint32_t, 4> frame = {};  // sample index, bounce limit, width, height
  std::array<float, 4> misc = {};
  std::array<std::uint32_t, 4> counts = {};  // lamps, sky columns, sky rows, index mask
  std::array<std::uint32_t, 4> bvh = {0xffffffffu, 0, 0, 0};  // top root, rects, emitters, detail
  std::array<float, 4> lighting = {};  // emitters' weight, cut, roughness floor
  std::array<std::uint32_t, 4> band = {};
};
static_assert(sizeof(Camera) == 240 && offsetof(Camera, bvh) == 192 &&
              offsetof(Camera, lighting) == 208);

}  // namespace quorrin::test
