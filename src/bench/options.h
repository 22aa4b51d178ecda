#pragma once
// The bench mode's options: each value that is absent, given last or does not parse keeps its
// default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/arguments.h"
#include "bench/test_scene.h"

namespace quorrin::bench {

struct Options {
  float seconds = 5.0f;  // the timed part's limit
  SceneOptions scene;
  bool no_sky_sampling = false;
  bool counters = false;  // trace with the counting kernel and report rays, nodes, triangles
  bool split = false;     // also time the walk apart from the rest (see split.h)
  std::optional<std::string> out;  // the tone-mapped picture
};

// The u32 after the first `name`, or the default when it is absent, last, or not a number.
std::uint32_t arg(const Arguments& arguments, std::string_view name, std::uint32_t fallback);

Options read_options(const Arguments& arguments);

}  // namespace quorrin::bench
