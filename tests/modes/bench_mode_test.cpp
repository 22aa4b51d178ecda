// The bench mode run as a process: its refusals, its report lines and its picture.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "process.h"
#include "render/tone_map.h"
#include "support/pictures.h"

namespace quorrin::test {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The report lines against their templates, with the values that a run fixes filled in.
void expect_report(const std::string& out, const std::string& scene, const std::string& samples,
                   const std::string& picture) {
  std::vector<std::string> templates = {
      R"(adapter      \S.*)",
      "scene        " + scene,
      R"(first sample \d+ ms after start \(device, upload, BLAS/TLAS, pipeline\))",
      R"(samples      )" + samples + R"( spp in \d+\.\d s)",
      R"(per sample   \d+\.\d\d ms  \(\d+ spp/s, \d+ Mpaths/s\))",
      R"(readback     \d+\.\d ms)",
  };
  if (!picture.empty()) templates.push_back("picture      " + picture);
  ASSERT_EQ(out.back(), '\n');
  std::vector<std::string> lines = lines_of(out);
  ASSERT_EQ(lines.size(), templates.size()) << out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(templates[i]))) << lines[i];
  }
}

TEST(BenchMode, DegenerateScenesAreRefusedBeforeTheDeviceOpens) {
  const std::string folder = scratch_folder();
  struct Case {
    std::vector<std::string> tail;
    std::string err;
  } cases[] = {
      {{"--size", "0x600"}, "--size 0x600: the width and the height must be at least 1"},
      {{"--size", "32x0"}, "--size 32x0: the width and the height must be at least 1"},
      {{"--segments", "1"}, "--segments 1: the sphere needs at least 2 segments"},
      {{"--segments", "0"}, "--segments 0: the sphere needs at least 2 segments"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.tail;
    arguments.insert(arguments.begin(), "--bench");
    Ran ran = run_executable(arguments, folder);
    EXPECT_EQ(ran.status, 3) << c.err;
    EXPECT_EQ(ran.err, c.err + "\n");
    EXPECT_EQ(ran.out, "") << c.err;
  }
}

TEST(BenchMode, ATinyRunReportsAndWritesItsPicture) {
  const std::string folder = scratch_folder(), ppm = folder + "bench.ppm";
  Ran ran = run_executable(
      {"--bench", "--size", "32x18", "--seconds", "0.5", "--segments", "8", "--out", ppm}, folder);
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  // 8 x 8 sphere triangles in 100 spheres and the ground's two.
  expect_report(ran.out, R"(6402 triangles \(instanced\), 32x18, 6 bounces)", R"(\d+)", ppm);
  const std::string header = "P6\n32 18\n255\n";
  Bytes bytes = read_bytes(ppm);
  ASSERT_EQ(bytes.size(), header.size() + 32 * 18 * 3);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);
}

// The counting kernel: with no bounce every path is its camera ray and the bounce ray of its
// first surface, so there are between 1 and 2 closest-hit rays per path and at most one shadow
// ray; the walk visits nodes for every ray that enters the scene.
TEST(BenchMode, CountersReportRaysPerPathAndTheWalksWork) {
  const std::string folder = scratch_folder();
  Ran ran = run_executable({"--bench", "--size", "32x18", "--segments", "8", "--samples", "3",
                            "--seconds", "600", "--bounces", "0", "--counters"},
                           folder);
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      ran.out, m,
      std::regex(
          R"(rays +(\d+\.\d\d) per path: (\d+\.\d\d) closest-hit \(the path's segments\), (\d+\.\d\d) shadow)")))
      << ran.out;
  const double closest = std::stod(m[2]), shadow = std::stod(m[3]);
  EXPECT_NEAR(std::stod(m[1]), closest + shadow, 0.011);
  EXPECT_GE(closest, 1.0);
  EXPECT_LE(closest, 2.0);
  EXPECT_GT(shadow, 0.0);
  EXPECT_LE(shadow, 1.0);
  ASSERT_TRUE(std::regex_search(
      ran.out, m, std::regex(R"(walk +(\d+\.\d) nodes and (\d+\.\d) triangles per ray)")))
      << ran.out;
  EXPECT_GT(std::stod(m[1]), 1.0);
  EXPECT_GT(std::stod(m[2]), 0.0);
  EXPECT_TRUE(std::regex_search(ran.out, std::regex(R"(kernel +\d+\.\d\d Mrays/s)"))) << ran.out;
}

// The split renders the timed samples again with every ray walked twice: the walk's time and
// the rest add up to the time per sample, and with counters the walk's rays per second follow.
// On a tiny picture the difference is noise, so only the arithmetic is checked.
TEST(BenchMode, TheSplitDividesASampleBetweenTheWalkAndTheRest) {
  const std::string folder = scratch_folder();
  Ran ran = run_executable({"--bench", "--size", "32x18", "--segments", "8", "--samples", "9",
                            "--seconds", "600", "--counters", "--split"},
                           folder);
  ASSERT_EQ(ran.status, 0) << ran.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(ran.out, m, std::regex(R"(per sample +(-?\d+\.\d\d) ms)")))
      << ran.out;
  const double per_sample = std::stod(m[1]);
  ASSERT_TRUE(std::regex_search(
      ran.out, m,
      std::regex(
          R"(walk +(-?\d+\.\d\d) ms per sample, the rest (-?\d+\.\d\d) ms \(cpu -?\d+ and -?\d+ ms\))")))
      << ran.out;
  const double walk = std::stod(m[1]);
  EXPECT_NEAR(walk + std::stod(m[2]), per_sample, 0.011);
  EXPECT_EQ(
      std::regex_search(ran.out, std::regex(R"(walk +\d+\.\d\d Mrays/s on the kernel's own rays)")),
      walk > 0)
      << ran.out;
}

TEST(BenchMode, TheSampleCountEndsTheTimedPartEarly) {
  const std::string folder = scratch_folder();
  Ran ran = run_executable({"--bench", "--size", "32x18", "--segments", "4", "--samples", "9",
                            "--seconds", "600", "--bounces", "2"},
                           folder);
  ASSERT_EQ(ran.status, 0) << ran.err;
  // The first sample, then one call of 8 passes; no picture line without --out.
  expect_report(ran.out, R"(1602 triangles \(instanced\), 32x18, 2 bounces)", "8", "");
}

TEST(BenchMode, AnUnwritablePictureIsStatusFourBeforeAnythingIsRendered) {
  const std::string folder = scratch_folder(), ppm = folder + "no/such/folder/bench.ppm";
  Ran ran = run_executable(
      {"--bench", "--size", "32x18", "--seconds", "0", "--segments", "4", "--out", ppm}, folder);
  EXPECT_EQ(ran.status, 4);
  EXPECT_EQ(ran.err, ppm + ": No such file or directory\n");
  EXPECT_EQ(ran.out, "");  // the file is created before the device is opened
}

TEST(BenchMode, ThePictureFormatFollowsTheExtension) {
  const std::string folder = scratch_folder();
  for (const char* name : {"b.ppm", "b.png", "b.exr"}) {
    Ran ran = run_executable({"--bench", "--size", "32x18", "--segments", "4", "--samples", "9",
                              "--seconds", "600", "--out", folder + name},
                             folder);
    ASSERT_EQ(ran.status, 0) << ran.err;
  }
  const std::string header = "P6\n32 18\n255\n";
  const Bytes ppm = read_bytes(folder + "b.ppm");
  ASSERT_EQ(ppm.size(), header.size() + 32 * 18 * 3);
  const test::Decoded8 png = test::read_png(read_bytes(folder + "b.png"));
  const test::DecodedFloat exr = test::read_exr(read_bytes(folder + "b.exr"));
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(exr.error, "");
  ASSERT_EQ(png.channels, 3);
  ASSERT_EQ(exr.width * exr.height, 32 * 18);
  // The same nine samples each time: the PNG holds the PPM's bytes, the EXR its linear colour.
  EXPECT_EQ(png.pixels, Bytes(ppm.begin() + static_cast<std::ptrdiff_t>(header.size()), ppm.end()));
  for (std::size_t i = 0; i < 32 * 18; ++i) {
    const float* p = &exr.rgba[4 * i];
    EXPECT_EQ(render::tone_map(p[0], p[1], p[2]),
              (std::array{ppm[header.size() + 3 * i], ppm[header.size() + 3 * i + 1],
                          ppm[header.size() + 3 * i + 2]}))
        << i;
    EXPECT_EQ(p[3], 1.0f);
  }
}

}  // namespace
}  // namespace quorrin::test
