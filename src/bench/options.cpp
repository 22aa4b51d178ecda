#include "bench/options.h"

namespace quorrin::bench {

std::uint32_t arg(const Arguments& arguments, std::string_view name, std::uint32_t fallback) {
  std::optional<std::string_view> value = option_value(arguments, name);
  return value ? parse_u32(*value).value_or(fallback) : fallback;
}

Options read_options(const Arguments& arguments) {
  Options o;
  if (auto value = option_value(arguments, "--seconds"))
    o.seconds = parse_f32(*value).value_or(o.seconds);
  o.scene.samples = arg(arguments, "--samples", o.scene.samples);
  o.scene.sky = has_option(arguments, "--sky");
  o.scene.segments = arg(arguments, "--segments", o.scene.segments);
  o.scene.bounces = arg(arguments, "--bounces", o.scene.bounces);
  // Both sides or neither: a size that does not parse as a whole keeps 1400 x 800.
  if (auto size = option_value(arguments, "--size")) {
    const std::size_t x = size->find('x');
    if (x != std::string_view::npos) {
      auto width = parse_u32(size->substr(0, x)), height = parse_u32(size->substr(x + 1));
      if (width && height) {
        o.scene.width = *width;
        o.scene.height = *height;
      }
    }
  }
  if (auto out = option_value(arguments, "--out")) o.out = std::string(*out);
  o.no_sky_sampling = has_option(arguments, "--no-sky-sampling");
  o.counters = has_option(arguments, "--counters");
  o.split = has_option(arguments, "--split");
  return o;
}

}  // namespace quorrin::bench
