// The render mode run as a process: its failures, its report and its picture.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "process.h"
#include "render/tone_map.h"
#include "support/pictures.h"

namespace quorrin::test {
namespace {

struct Report {
  std::string world;
  std::uint32_t width = 0, height = 0, messages = 0, samples = 0;
  std::string out;
};

// The report line checked against its template, and the fields the tests look at.
Report parse_report(const std::string& out) {
  static const std::regex line(
      R"re(\{"world":"(.*)","adapter":"[^"]+","width":(\d+),"height":(\d+),"messages":(\d+),)re"
      R"re("samples":(\d+),"ms_per_sample":\d+\.\d{3},"device_ms":\d+,"sync_ms":\d+,"out":"(.*)",)re"
      R"re("phases_ms":\{"read":\d+,"decode":\d+,"device wait":\d+,"device":\d+,"kernel":\d+,)re"
      R"re(("[a-z ]+":\d+,)*)re"
      R"re("upload wait":\d+(,"first sample":\d+)?\}\}\n)re");
  std::smatch m;
  EXPECT_TRUE(std::regex_match(out, m, line)) << out;
  if (m.empty()) return {};
  auto number = [&](int i) { return static_cast<std::uint32_t>(std::stoul(m[i].str())); };
  return {m[1].str(), number(2), number(3), number(4), number(5), m[6].str()};
}

class RenderMode : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_path_ = folder_ + "scene.bin";
    write_bytes(scene_path_, recording(sphere_scene(1000)));
  }
  Ran render(std::vector<std::string> tail) {
    tail.insert(tail.begin(), "--render");
    return run_executable(tail, folder_);
  }
  std::string folder_ = scratch_folder();
  std::string scene_path_;
};

TEST_F(RenderMode, FailuresPrintOneLineAndNothingOnStandardOutput) {
  Bytes whole = recording(sphere_scene(1000));
  Bytes cut(whole.begin(), whole.end() - 1);
  write_bytes(folder_ + "cut.bin", cut);
  std::vector<Sent> no_camera = sphere_scene(1000);
  no_camera.erase(no_camera.begin() + 4);
  write_bytes(folder_ + "no_camera.bin", recording(no_camera));
  write_bytes(folder_ + "kind99.bin", framed(99, {}));
  const std::string missing = folder_ + "missing.bin", gone = folder_ + "no/such/folder/";
  struct Case {
    std::vector<std::string> tail;  // after "--render"
    int status;
    std::string err;
  } cases[] = {
      {{}, 3, "--render needs a file"},
      {{missing}, 3, missing + ": No such file or directory"},
      {{folder_}, 3, folder_ + ": Is a directory"},  // a read that fails, not one that opens
      {{folder_ + "cut.bin"}, 3, folder_ + "cut.bin: the file ends inside a message"},
      {{folder_ + "kind99.bin"}, 3, folder_ + "kind99.bin: unknown message kind 99"},
      {{folder_ + "no_camera.bin"}, 3, folder_ + "no_camera.bin: no camera or view"},
      {{scene_path_, "--size", "640x"},
       3,
       "--size 640x: the width and the height must be at least 1"},
      {{scene_path_, "--size", "x480"},
       3,
       "--size x480: the width and the height must be at least 1"},
      {{scene_path_, "--samples", "1", "--out", gone + "p.pfm"},
       4,
       gone + "p.pfm: No such file or directory"},
      {{scene_path_, "--samples", "1", "--raw", gone + "r.f32"},
       4,
       gone + "r.f32: No such file or directory"},
      {{scene_path_, "--samples", "1", "--out", ""}, 4, ": No such file or directory"},
  };
  for (const Case& c : cases) {
    Ran ran = render(c.tail);
    const std::string name = fmt::format("--render {}", fmt::join(c.tail, " "));
    EXPECT_EQ(ran.status, c.status) << name;
    EXPECT_EQ(ran.err, c.err + "\n") << name;
    EXPECT_EQ(ran.out, "") << name;
  }
}

TEST_F(RenderMode, SamplesOverrideTheRecordedCount) {
  struct Case {
    const char* samples;
    std::uint32_t reported;
  } cases[] = {{"16", 16}, {"0", 0}};
  for (const Case& c : cases) {
    Ran ran = render({scene_path_, "--samples", c.samples});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    Report report = parse_report(ran.out);
    EXPECT_EQ(report.world, scene_path_);
    EXPECT_EQ(report.samples, c.reported);
    EXPECT_EQ(report.messages, 7u);
    EXPECT_EQ(report.out, "");  // no --out: empty text, and no picture
    EXPECT_EQ(report.width, SIDE);
  }
}

TEST_F(RenderMode, SizeOverrideAndThePictureFile) {
  const std::string pfm = folder_ + "p.pfm";
  Ran ran = render({scene_path_, "--size", "24x8", "--samples", "2", "--out", pfm});
  ASSERT_EQ(ran.status, 0) << ran.err;
  Report report = parse_report(ran.out);
  EXPECT_EQ(report.width, 24u);
  EXPECT_EQ(report.height, 8u);
  EXPECT_EQ(report.samples, 2u);
  EXPECT_EQ(report.out, pfm);
  const std::string header = "PF\n24 8\n-1.0\n";
  Bytes bytes = read_bytes(pfm);
  ASSERT_EQ(bytes.size(), header.size() + 24 * 8 * 12);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + header.size()), header);

  // Without an x the recorded view stays.
  Ran unchanged = render({scene_path_, "--size", "640", "--samples", "1"});
  ASSERT_EQ(unchanged.status, 0) << unchanged.err;
  EXPECT_EQ(parse_report(unchanged.out).width, SIDE);
}

TEST_F(RenderMode, TheRenderersOwnMessagesInARecordingChangeNothing) {
  std::vector<Sent> scene = sphere_scene(4);
  Bytes plain = recording(scene), mixed;
  Bytes frame = framed(102, Bytes(23 + 2 * 8, 0x3c));
  for (std::size_t i = 0; i < scene.size(); ++i) {
    Bytes one = recording({scene[i]});
    mixed.insert(mixed.end(), one.begin(), one.end());
    mixed.insert(mixed.end(), frame.begin(), frame.end());
  }
  Bytes ready = framed(101, Bytes{2, 0, 0, 0, 0, 0, 0, 0}), error = framed(103, Bytes(4, 0));
  mixed.insert(mixed.begin(), ready.begin(), ready.end());
  mixed.insert(mixed.end(), error.begin(), error.end());
  write_bytes(folder_ + "plain.bin", plain);
  write_bytes(folder_ + "mixed.bin", mixed);

  Ran a = render({folder_ + "plain.bin", "--out", folder_ + "plain.pfm"});
  Ran b = render({folder_ + "mixed.bin", "--out", folder_ + "mixed.pfm"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(parse_report(a.out).messages, 7u);
  EXPECT_EQ(parse_report(b.out).messages, 7u);
  EXPECT_EQ(parse_report(b.out).samples, 4u);
  Bytes picture = read_bytes(folder_ + "plain.pfm");
  EXPECT_GT(picture.size(), std::size_t{SIDE} * SIDE * 12);
  EXPECT_EQ(read_bytes(folder_ + "mixed.pfm"), picture);
}

TEST_F(RenderMode, AnUnwritableOutputFailsBeforeTheDeviceIsOpened) {
  // Without a driver the device cannot open: the output's error shows that it came first.
  setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
  const std::string gone = folder_ + "no/such/folder/p.png", kept = folder_ + "kept.png";
  Ran early = render({scene_path_, "--out", gone});
  Ran late = render({scene_path_, "--out", kept});
  unsetenv("VK_ICD_FILENAMES");
  EXPECT_EQ(early.status, 4);
  EXPECT_EQ(early.err, gone + ": No such file or directory\n");
  EXPECT_EQ(late.status, 2);
  EXPECT_FALSE(std::filesystem::exists(kept));  // a render that failed leaves no empty picture
}

// What lies at a render's output paths before it starts: each path holds `OLDER`.
const std::string OLDER = "an older picture, which only a whole new one may replace\n";

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

class UnfinishedRender : public RenderMode {
 protected:
  // Renders into `pictures_`, where every output path holds `OLDER`, with `tail` after the
  // recording; `stop`, when given, ends the render from outside. Expects the status, the older
  // files unchanged and no new one.
  void expect_older_pictures_kept(const std::vector<std::string>& tail, int status,
                                  const std::function<void(pid_t)>& stop = {}) {
    const std::vector<std::string> outputs = {"--out",    "p.png",      "--raw",    "p.raw",
                                              "--noisy",  "noisy.exr",  "--albedo", "albedo.pfm",
                                              "--normal", "normal.exr"};
    std::vector<std::string> arguments = {"--render", scene_path_};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    for (std::size_t i = 0; i < outputs.size(); i += 2) {
      write_bytes(pictures_ + outputs[i + 1], Bytes(OLDER.begin(), OLDER.end()));
      arguments.insert(arguments.end(), {outputs[i], pictures_ + outputs[i + 1]});
    }
    const std::set<std::string> before = names_in(pictures_);
    const pid_t pid = start_executable(arguments, folder_);
    if (stop) stop(pid);
    EXPECT_EQ(status_of(pid), status) << read_text(folder_ + "stderr");
    EXPECT_EQ(names_in(pictures_), before);
    for (std::size_t i = 1; i < outputs.size(); i += 2)
      EXPECT_EQ(read_text(pictures_ + outputs[i]), OLDER) << outputs[i];
  }
  void SetUp() override {
    RenderMode::SetUp();
    std::filesystem::create_directory(pictures_);
  }
  std::string pictures_ = folder_ + "pictures/";
};

TEST_F(UnfinishedRender, AGpuFailureOrASignalLeavesTheOlderPicturesWholeAndNoOtherFile) {
  {
    SCOPED_TRACE("a GPU failure");
    expect_older_pictures_kept({"--size", "8192x8192", "--samples", "1"}, 4);
    EXPECT_NE(read_text(folder_ + "stderr").find("GPU error"), std::string::npos);
  }
  for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    // A billion samples: still rendering when the signal comes.
    expect_older_pictures_kept({"--samples", "1000000000"}, 128 + signal, [signal](pid_t pid) {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      kill(pid, signal);
    });
  }
}

TEST_F(UnfinishedRender, AFullDiskLeavesTheOlderPicturesWholeAndNoOtherFile) {
  // A small filesystem of its own that a picture fills; mounting one takes the right to.
  if (mount("quorrin-test", pictures_.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "no filesystem can be mounted here: " << std::strerror(errno);
  // The raw accumulation, written first, is 256 x 256 x 16 bytes: 1 MiB.
  expect_older_pictures_kept({"--size", "256x256", "--samples", "1"}, 4);
  EXPECT_EQ(read_text(folder_ + "stderr"), pictures_ + "p.raw: No space left on device\n");
  umount(pictures_.c_str());
}

TEST_F(RenderMode, AFinishedPictureReplacesTheOlderOneAndKeepsItsLinkAndPermissions) {
  const std::string kept = folder_ + "kept.pfm", link = folder_ + "link.pfm";
  write_bytes(kept, Bytes(OLDER.begin(), OLDER.end()));
  std::filesystem::permissions(kept, std::filesystem::perms(0640));
  std::filesystem::create_symlink(kept, link);
  Ran ran = render({scene_path_, "--samples", "1", "--out", link});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms(0640));
  const Bytes picture = read_bytes(kept);
  EXPECT_EQ(picture.size(), fmt::format("PF\n{} {}\n-1.0\n", SIDE, SIDE).size() + SIDE * SIDE * 12);
  // A device is written straight, not replaced.
  Ran to_null = render({scene_path_, "--samples", "1", "--out", "/dev/null"});
  EXPECT_EQ(to_null.status, 0) << to_null.err;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// The PFM's pixels, top row first.
std::vector<float> pfm_rgb(const Bytes& bytes, std::uint32_t width, std::uint32_t height) {
  const std::size_t header = fmt::format("PF\n{} {}\n-1.0\n", width, height).size();
  std::vector<float> rgb(std::size_t{width} * height * 3);
  EXPECT_EQ(bytes.size(), header + rgb.size() * 4);
  const std::size_t row = std::size_t{width} * 3;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(&rgb[y * row], bytes.data() + header + (height - 1 - y) * row * 4, row * 4);
  }
  return rgb;
}

TEST_F(RenderMode, PngAndExrHoldThePicturesOfThePfm) {
  for (const bool transparent : {false, true}) {
    write_bytes(scene_path_, recording(sphere_scene(4, transparent)));
    for (const char* name : {"p.pfm", "p.png", "p.exr"}) {
      Ran ran = render({scene_path_, "--out", folder_ + name});
      ASSERT_EQ(ran.status, 0) << ran.err;
      EXPECT_EQ(parse_report(ran.out).out, folder_ + name);
    }
    const std::vector<float> pfm = pfm_rgb(read_bytes(folder_ + "p.pfm"), SIDE, SIDE);
    const test::Decoded8 png = test::read_png(read_bytes(folder_ + "p.png"));
    const test::DecodedFloat exr = test::read_exr(read_bytes(folder_ + "p.exr"));
    ASSERT_EQ(png.error, "");
    ASSERT_EQ(exr.error, "");
    ASSERT_EQ(png.width, SIDE);
    ASSERT_EQ(exr.width, static_cast<int>(SIDE));
    ASSERT_EQ(png.channels, transparent ? 4 : 3);

    const std::size_t corner = 0, centre = (SIDE / 2) * SIDE + SIDE / 2;
    for (std::size_t i = 0; i < std::size_t{SIDE} * SIDE; ++i) {
      // EXR keeps the linear premultiplied colour, which over the default black is the PFM's.
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(exr.rgba[4 * i + c], pfm[3 * i + c], pfm[3 * i + c] / 1024 + 1e-6f) << i;
      const float alpha = exr.rgba[4 * i + 3];
      const std::uint8_t* p = &png.pixels[i * png.channels];
      if (!transparent) {
        EXPECT_EQ(alpha, 1.0f) << i;
      }
      // Where the picture is opaque the PNG shows the PFM tone-mapped.
      if (alpha == 1.0f) {
        EXPECT_EQ((std::array{p[0], p[1], p[2]}),
                  render::tone_map(pfm[3 * i], pfm[3 * i + 1], pfm[3 * i + 2]))
            << i;
      }
      if (transparent && (i == corner || i == centre)) {
        EXPECT_EQ(alpha, i == corner ? 0.0f : 1.0f);
        EXPECT_EQ(p[3], i == corner ? 0 : 255);
      }
    }
  }
}

TEST_F(RenderMode, DenoiseWritesTheDenoisedPictureAndOnRequestTheRenderedOneAndTheGuides) {
  write_bytes(scene_path_, recording(sphere_scene(4)));
  auto path = [&](const char* name) { return folder_ + name; };
  Ran plain = render({scene_path_, "--out", path("plain.pfm")});
  Ran ran =
      render({scene_path_, "--denoise", "--out", path("denoised.pfm"), "--noisy", path("noisy.pfm"),
              "--albedo", path("albedo.pfm"), "--normal", path("normal.exr")});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(parse_report(ran.out).out, path("denoised.pfm"));
  // The picture as rendered is the one a render without the denoiser writes.
  EXPECT_EQ(read_bytes(path("noisy.pfm")), read_bytes(path("plain.pfm")));
  EXPECT_EQ(pfm_rgb(read_bytes(path("denoised.pfm")), SIDE, SIDE).size(),
            std::size_t{SIDE} * SIDE * 3);

  // The grey sphere's albedo and its normal toward the camera at the centre; the sky's
  // albedo 1 and no normal in the corner. Head on, the sphere reflects 4 % white (glass-like
  // ior 1.5) and passes the rest to its diffuse grey 0.5: 0.04 + 0.96 x 0.5.
  const std::size_t centre = (SIDE / 2) * SIDE + SIDE / 2;
  const std::vector<float> albedo = pfm_rgb(read_bytes(path("albedo.pfm")), SIDE, SIDE);
  const test::DecodedFloat normal = test::read_exr(read_bytes(path("normal.exr")));
  ASSERT_EQ(normal.error, "");
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(albedo[3 * centre + c], 0.52f, 1e-3f);
    EXPECT_EQ(albedo[c], 1.0f);
    EXPECT_NEAR(normal.rgba[4 * centre + c], c == 2 ? 1.0f : 0.0f, 0.1f);
    EXPECT_EQ(normal.rgba[c], 0.0f);
  }
}

}  // namespace
}  // namespace quorrin::test
