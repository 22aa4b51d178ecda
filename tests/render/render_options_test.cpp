#include "render/options.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace quorrin::render {
namespace {

std::string shown(const std::optional<std::string>& v) { return v ? *v : "-"; }
template <class T>
std::string shown(const std::optional<T>& v) {
  return v ? fmt::format("{}", *v) : "-";
}

// Every field on one line, so that a case shows all that differs.
std::string describe(const Options& o) {
  return fmt::format(
      "input={} size={} samples={} bounces={} brightest={} min_roughness={} detail={} "
      "no_emitter={} no_sky={} bands={} pace={} backdrop={},{},{} raw={} out={} denoise={} "
      "noisy={} "
      "albedo={} normal={}",
      shown(o.input), o.size ? fmt::format("{}x{}", (*o.size)[0], (*o.size)[1]) : "-",
      shown(o.samples), shown(o.bounces), shown(o.brightest), shown(o.min_roughness), o.detail,
      o.no_emitter_sampling, o.no_sky_sampling, shown(o.bands), shown(o.pace), o.backdrop.r,
      o.backdrop.g, o.backdrop.b, shown(o.raw), shown(o.out), o.denoise, shown(o.noisy),
      shown(o.albedo), shown(o.normal));
}

TEST(RenderOptions, Table) {
  struct Case {
    Arguments tail;  // after "quorrin --render w.bin"
    std::function<void(Options&)> expect;
  } cases[] = {
      {{}, [](Options&) {}},
      {{"--size", "640"}, [](Options&) {}},  // no x: the view is left alone
      {{"--size", "800x600"},
       [](Options& o) {
         o.size = {{800, 600}};
       }},
      {{"--size", "640x"},
       [](Options& o) {
         o.size = {{640, 0}};
       }},
      {{"--size", "x"},
       [](Options& o) {
         o.size = {{0, 0}};
       }},
      {{"--size", "800x600x2"},
       [](Options& o) {
         o.size = {{800, 0}};
       }},  // split at the first x
      {{"--size", "800X600"}, [](Options&) {}},
      {{"--size"}, [](Options&) {}},
      {{"--samples", "16", "--samples", "32"}, [](Options& o) { o.samples = 16; }},
      {{"--samples", "sixteen", "--samples", "32"}, [](Options&) {}},  // first occurrence, unparsed
      {{"--samples", "-1", "--bounces", "+3"}, [](Options& o) { o.bounces = 3; }},
      {{"--brightest", "inf", "--min-roughness", "1e-2"},
       [](Options& o) {
         o.brightest = INFINITY;
         o.min_roughness = 0.01f;
       }},
      {{"--brightest", "1,5", "--min-roughness", " 0.1"}, [](Options&) {}},
      {{"--detail", "--bvh", "--no-emitter-sampling", "--no-sky-sampling"},
       [](Options& o) { o.detail = o.no_emitter_sampling = o.no_sky_sampling = true; }},
      {{"--bands", "4", "--pace", "2.5"},
       [](Options& o) {
         o.bands = 4;
         o.pace = 2.5f;
       }},
      {{"--bands", "4.0", "--pace", "fast"}, [](Options&) {}},
      {{"--backdrop", "1,1,1"},
       [](Options& o) {
         o.backdrop = {1, 1, 1};
       }},
      {{"--backdrop", "0.2,0.2,0.25"},
       [](Options& o) {
         o.backdrop = {0.2f, 0.2f, 0.25f};
       }},
      {{"--backdrop", "1, 1, 1"}, [](Options&) {}},  // pieces are not trimmed: one number kept
      {{"--backdrop", "1,2"}, [](Options&) {}},
      {{"--backdrop", "1,2,3,4"}, [](Options&) {}},
      {{"--backdrop", "1,x,2,,3"},
       [](Options& o) {
         o.backdrop = {1, 2, 3};
       }},  // failures dropped
      {{"--raw", "r.f32", "--out", "p.pfm"},
       [](Options& o) {
         o.raw = "r.f32";
         o.out = "p.pfm";
       }},
      {{"--denoise", "--noisy", "n.exr", "--albedo", "a.pfm", "--normal", "n.pfm"},
       [](Options& o) {
         o.denoise = true;
         o.noisy = "n.exr";
         o.albedo = "a.pfm";
         o.normal = "n.pfm";
       }},
      {{"--out", "--samples", "16"},  // a value is whatever follows, even an option's name
       [](Options& o) {
         o.out = "--samples";
         o.samples = 16;
       }},
  };
  for (const Case& c : cases) {
    Arguments arguments{"quorrin", "--render", "w.bin"};
    arguments.insert(arguments.end(), c.tail.begin(), c.tail.end());
    Options expected;
    expected.input = "w.bin";
    c.expect(expected);
    EXPECT_EQ(describe(read_options(arguments)), describe(expected))
        << fmt::format("{}", fmt::join(c.tail, " "));
  }
}

TEST(RenderOptions, TheInputIsTheArgumentAfterRender) {
  EXPECT_EQ(read_options({"quorrin", "--samples", "4", "--render"}).input, std::nullopt);
  EXPECT_EQ(read_options({"quorrin", "--render", "a.bin", "--render", "b.bin"}).input, "a.bin");
  EXPECT_EQ(read_options({"quorrin", "--render", "--bvh"}).input, "--bvh");
}

}  // namespace
}  // namespace quorrin::render
