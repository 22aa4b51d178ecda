#pragma once
// The render mode's options, read from the whole argument list.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "base/arguments.h"
#include "render/picture_file.h"

namespace quorrin::render {

struct Options {
  std::optional<std::string> input;  // "--render"; nothing when it has no value
  // "--size": present when the value holds an x; a side that does not parse is 0.
  std::optional<std::array<std::uint32_t, 2>> size;
  std::optional<std::uint32_t> samples, bounces;
  std::optional<float> brightest, min_roughness;
  bool detail = false;
  bool no_emitter_sampling = false, no_sky_sampling = false;
  std::optional<std::uint32_t> bands;
  std::optional<float> pace;
  Rgb backdrop;  // black unless exactly three numbers parse
  std::optional<std::string> raw, out;
  bool denoise = false;  // "--out" is the denoised picture
  // "--noisy": the picture without denoising; "--albedo", "--normal": the denoiser's guides.
  std::optional<std::string> noisy, albedo, normal;
};

Options read_options(const Arguments& arguments);

}  // namespace quorrin::render
