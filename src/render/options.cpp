#include "render/options.h"

#include <vector>

namespace quorrin::render {
namespace {

template <class T>
std::optional<T> parsed(const Arguments& arguments, std::string_view name,
                        std::optional<T> (*parse)(std::string_view)) {
  std::optional<std::string_view> value = option_value(arguments, name);
  return value ? parse(*value) : std::nullopt;
}

std::optional<std::string> text(const Arguments& arguments, std::string_view name) {
  std::optional<std::string_view> value = option_value(arguments, name);
  return value ? std::optional<std::string>(*value) : std::nullopt;
}

std::optional<std::array<std::uint32_t, 2>> size(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  const std::size_t x = value->find('x');
  if (x == std::string_view::npos) return std::nullopt;
  return std::array{parse_u32(value->substr(0, x)).value_or(0),
                    parse_u32(value->substr(x + 1)).value_or(0)};
}

// Pieces between commas that parse are kept; three of them make the colour, else black.
Rgb backdrop(std::optional<std::string_view> value) {
  if (!value) return {};
  std::vector<float> kept;
  std::string_view rest = *value;
  for (;;) {
    const std::size_t comma = rest.find(',');
    if (std::optional<float> number = parse_f32(rest.substr(0, comma))) kept.push_back(*number);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return kept.size() == 3 ? Rgb{kept[0], kept[1], kept[2]} : Rgb{};
}

}  // namespace

Options read_options(const Arguments& arguments) {
  Options o;
  o.input = text(arguments, "--render");
  o.size = size(option_value(arguments, "--size"));
  o.samples = parsed(arguments, "--samples", parse_u32);
  o.bounces = parsed(arguments, "--bounces", parse_u32);
  o.brightest = parsed(arguments, "--brightest", parse_f32);
  o.min_roughness = parsed(arguments, "--min-roughness", parse_f32);
  o.detail = has_option(arguments, "--detail");
  o.no_emitter_sampling = has_option(arguments, "--no-emitter-sampling");
  o.no_sky_sampling = has_option(arguments, "--no-sky-sampling");
  o.bands = parsed(arguments, "--bands", parse_u32);
  o.pace = parsed(arguments, "--pace", parse_f32);
  o.backdrop = backdrop(option_value(arguments, "--backdrop"));
  o.raw = text(arguments, "--raw");
  o.out = text(arguments, "--out");
  o.denoise = has_option(arguments, "--denoise");
  o.noisy = text(arguments, "--noisy");
  o.albedo = text(arguments, "--albedo");
  o.normal = text(arguments, "--normal");
  return o;
}

}  // namespace quorrin::render
