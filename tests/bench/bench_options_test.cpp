#include "bench/options.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

namespace quorrin::bench {
namespace {

// Every field on one line, so that a case shows all that differs.
std::string describe(const Options& o) {
  return fmt::format(
      "seconds={} samples={} sky={} segments={} bounces={} size={}x{} out={} no_sky={}", o.seconds,
      o.scene.samples, o.scene.sky, o.scene.segments, o.scene.bounces, o.scene.width,
      o.scene.height, o.out ? *o.out : "-", o.no_sky_sampling);
}

TEST(BenchOptions, Table) {
  struct Case {
    Arguments tail;  // after "quorrin --bench"
    std::function<void(Options&)> expect;
  } cases[] = {
      {{}, [](Options&) {}},
      {{"--seconds", "0.5"}, [](Options& o) { o.seconds = 0.5f; }},
      {{"--seconds", "half"}, [](Options&) {}},
      {{"--seconds"}, [](Options&) {}},
      {{"--samples", "9", "--samples", "10"}, [](Options& o) { o.scene.samples = 9; }},
      {{"--segments", "4", "--bounces", "+2"},
       [](Options& o) {
         o.scene.segments = 4;
         o.scene.bounces = 2;
       }},
      {{"--segments", "-8", "--bounces", "2.0"}, [](Options&) {}},
      {{"--size", "320x180"},
       [](Options& o) {
         o.scene.width = 320;
         o.scene.height = 180;
       }},
      {{"--size", "0x600"},  // parses: refused later, before the device is opened
       [](Options& o) {
         o.scene.width = 0;
         o.scene.height = 600;
       }},
      {{"--size", "800"}, [](Options&) {}},
      {{"--size", "800xabc"}, [](Options&) {}},  // one side bad: both defaults
      {{"--size", "x600"}, [](Options&) {}},
      {{"--size", "32x18", "--size", "64x36"},
       [](Options& o) {
         o.scene.width = 32;
         o.scene.height = 18;
       }},
      {{"--sky", "--bvh", "--no-sky-sampling", "--out", "p.ppm"},
       [](Options& o) {
         o.scene.sky = o.no_sky_sampling = true;
         o.out = "p.ppm";
       }},
      {{"--out"}, [](Options&) {}},
  };
  for (const Case& c : cases) {
    Arguments arguments{"quorrin", "--bench"};
    arguments.insert(arguments.end(), c.tail.begin(), c.tail.end());
    Options expected;
    c.expect(expected);
    EXPECT_EQ(describe(read_options(arguments)), describe(expected))
        << fmt::format("{}", fmt::join(c.tail, " "));
  }
}

TEST(BenchOptions, DefaultsAreTheDocumentedOnes) {
  const Options o = read_options({"quorrin", "--bench"});
  EXPECT_EQ(describe(o),
            "seconds=5 samples=4294967295 sky=false segments=128 bounces=6 size=1400x800 out=- "
            "no_sky=false");
}

TEST(BenchArg, ValueAfterTheFirstOccurrenceOrTheDefault) {
  const Arguments arguments{"quorrin", "--bench", "--a", "7",  "--a", "8",
                            "--b",     "x",       "--c", "+3", "--d"};
  EXPECT_EQ(arg(arguments, "--a", 1), 7u);
  EXPECT_EQ(arg(arguments, "--b", 1), 1u);  // not a number
  EXPECT_EQ(arg(arguments, "--c", 1), 3u);
  EXPECT_EQ(arg(arguments, "--d", 1), 1u);  // given last
  EXPECT_EQ(arg(arguments, "--e", 1), 1u);  // absent
}

}  // namespace
}  // namespace quorrin::bench
