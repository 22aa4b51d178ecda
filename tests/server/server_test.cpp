#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

#include "bench/test_scene.h"
#include "gpu/device.h"
#include "protocol/framing.h"
#include "support/child.h"

namespace quorrin::test {
namespace {

using namespace std::chrono_literals;

Material grey() {
  Material m;
  m.base_colour = {0.5f, 0.5f, 0.5f, 1};
  return m;
}

void send_settings(Child& host, std::uint32_t samples, std::uint32_t interval = 33) {
  Settings settings;
  settings.samples = samples;
  settings.frame_interval = interval;
  settings.clearcoat = true;  // drawn once a material has a coat
  host.send(KIND_SETTINGS_FULL, inbound::Settings{settings});
}

// A grey sphere under a white sky, 16 x 16 pixels, with the given sample count.
void send_scene(Child& host, std::uint32_t samples, std::uint32_t interval = 33) {
  host.send(KIND_MESH, inbound::Mesh{1, bench::sphere_mesh(16)});
  host.send(KIND_MATERIAL_FULL, inbound::Material{1, grey()});
  host.send(KIND_INSTANCES, inbound::Instances{{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1, 1}}});
  host.send(KIND_ENVIRONMENT, inbound::Environment{});
  host.send(KIND_VIEW, inbound::View{16, 16});
  send_settings(host, samples, interval);
}

void send_camera(Child& host, float distance = 4) {
  const float t = 0.36397f;  // tan(20 degrees)
  host.send(KIND_CAMERA,
            inbound::Camera{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, distance, 1},
                            {t, 0, 0, 0, 0, t, 0, 0, 0, 0, 0, -4.9995f, 0, 0, -1, 5.0005f}});
}

void expect_ready(Child& host) {
  std::optional<Message> ready = host.next();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->kind, KIND_READY);
  EXPECT_EQ(ready->u32(0), 3u);
  EXPECT_NE(ready->text(4).find("BVH walk"), std::string::npos);
}

// Frame header fields: sequence number, width, height, samples.
std::uint32_t sequence(const Message& m) { return m.u32(0); }
std::uint32_t samples(const Message& m) { return m.u32(12); }
float sample_ms(const Message& m) {
  float ms;
  std::memcpy(&ms, m.payload.data() + 16, 4);
  return ms;
}

std::vector<std::uint8_t> pixels_of(const Message& m) {
  return std::vector<std::uint8_t>(m.payload.begin() + FRAME_HEADER_BYTES, m.payload.end());
}

TEST(Server, EmptyInputGetsReadyAndEndsCleanly) {
  Child host;
  host.close_input();
  expect_ready(host);
  EXPECT_EQ(host.next(2s), std::nullopt);
  EXPECT_EQ(host.status(), 0);
  EXPECT_EQ(host.errors(), "");  // a working machine: not a word from the loader or the library
}

TEST(Server, WithoutAGpuTheHostIsToldWhyAndNothingIsRead) {
  Child host({}, {"VK_ICD_FILENAMES=/nonexistent/icd.json"});  // no Vulkan driver to find
  send_camera(host);
  std::optional<Message> error = host.next();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, KIND_ERROR);
  EXPECT_EQ(error->text(0), "no GPU");
  EXPECT_EQ(host.next(1s), std::nullopt);
  EXPECT_EQ(host.status(), 2);
  // The same on standard error, then how to get a driver; the loader's own words stay out.
  EXPECT_EQ(host.errors(), fmt::format("no GPU\n{}\n", gpu::NO_GPU_HINT));
}

TEST(Server, AMalformedFirstMessageIsReportedWithStatusThree) {
  Child host;
  host.send_raw(200, {});
  expect_ready(host);
  std::optional<Message> error = host.next();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, KIND_ERROR);
  EXPECT_EQ(error->text(0), "unknown message kind 200");
  EXPECT_EQ(host.status(), 3);
  EXPECT_EQ(host.errors(), "unknown message kind 200\n");
}

TEST(Server, NothingIsRenderedBeforeThereIsAView) {
  Child host;
  host.send(KIND_MESH, inbound::Mesh{1, bench::sphere_mesh(8)});
  send_camera(host);
  expect_ready(host);
  EXPECT_EQ(host.next(2s), std::nullopt);
  host.close_input();
  EXPECT_EQ(host.status(), 0);
}

TEST(Server, OneSampleGivesOneFrameAndANewCameraOneMoreOnceAcknowledged) {
  Child host;
  send_scene(host, 1);
  send_camera(host);
  expect_ready(host);
  std::optional<Message> first = host.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, KIND_FRAME);
  EXPECT_EQ(sequence(*first), 1u);
  EXPECT_EQ(samples(*first), 1u);
  EXPECT_EQ(first->payload.size(), FRAME_HEADER_BYTES + 16 * 16 * 8);
  EXPECT_EQ(host.next(1s), std::nullopt);  // finished: nothing more

  send_camera(host, 5);
  EXPECT_EQ(host.next(1s), std::nullopt);  // frame 1 is still the host's
  host.send(KIND_FRAME_ACK, inbound::FrameAck{1});
  std::optional<Message> second = host.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(sequence(*second), 2u);
  EXPECT_EQ(host.next(1s), std::nullopt);
  host.close_input();
  EXPECT_EQ(host.status(), 0);
}

// Reads frames, acknowledging each, until one shows at least `target` samples.
std::optional<Message> frames_until(Child& host, std::uint32_t target,
                                    std::chrono::milliseconds timeout = 60s) {
  for (;;) {
    std::optional<Message> frame = host.next(timeout);
    if (!frame || frame->kind != KIND_FRAME) return std::nullopt;
    host.send(KIND_FRAME_ACK, inbound::FrameAck{sequence(*frame)});
    if (samples(*frame) >= target) return frame;
  }
}

TEST(Server, TheFirstFrameOfANewPictureDoesNotWaitForTheInterval) {
  Child host;
  send_scene(host, 1000000, 1000);
  send_camera(host);
  expect_ready(host);
  ASSERT_TRUE(host.next());
  const auto first_came = std::chrono::steady_clock::now();
  // The new picture's first pass is done long before the host answers for the old one.
  send_camera(host, 5);
  std::this_thread::sleep_for(200ms);
  host.send(KIND_FRAME_ACK, inbound::FrameAck{1});
  std::optional<Message> second = host.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(sequence(*second), 2u);
  EXPECT_LT(std::chrono::steady_clock::now() - first_came, 800ms);  // not a whole interval
  // Later frames of the picture keep to the interval.
  host.send(KIND_FRAME_ACK, inbound::FrameAck{2});
  EXPECT_EQ(host.next(500ms), std::nullopt);
  host.close_input();
  EXPECT_EQ(host.status(), 0);
}

TEST(Server, CompilingANewKernelVariantDoesNotCountAsSampleTime) {
  Child host;
  send_scene(host, 1000000, 4);
  send_camera(host);
  expect_ready(host);
  std::optional<Message> settled = frames_until(host, 200);
  ASSERT_TRUE(settled);
  // A coat needs a variant of the kernel that is compiled on first use, far slower than a
  // pass over 16 x 16 pixels; it must not make the loop think a pass is that slow.
  Material coated = grey();
  coated.clearcoat = 1;
  host.send(KIND_MATERIAL_FULL, inbound::Material{1, coated});
  std::optional<Message> frame;
  do {
    frame = host.next(std::chrono::minutes(5));  // a cold compile takes a while on lavapipe
    ASSERT_TRUE(frame && frame->kind == KIND_FRAME);
    host.send(KIND_FRAME_ACK, inbound::FrameAck{sequence(*frame)});
  } while (samples(*frame) > 100);  // frames of the grey picture
  while (samples(*frame) < 50) {
    EXPECT_LT(sample_ms(*frame), 4 * sample_ms(*settled) + 20) << samples(*frame) << " samples";
    frame = frames_until(host, samples(*frame) + 1);
    ASSERT_TRUE(frame);
  }
  host.close_input();
  EXPECT_EQ(host.status(), 0);
}

// The sphere at 1024 x 1024, where a pass takes far longer than the shortest frame interval:
// every frame of the second picture, up to the finished one of `count` samples, acknowledged
// at once (the first picture teaches the loop what a pass costs).
constexpr std::size_t SIDE = 1024;

std::vector<Message> frames_after_camera(std::vector<std::string> arguments, std::uint32_t count) {
  Child host(std::move(arguments));
  send_scene(host, count, 4);
  host.send(KIND_VIEW, inbound::View{SIDE, SIDE});
  send_camera(host);
  expect_ready(host);
  std::vector<Message> frames;
  if (!frames_until(host, count, std::chrono::minutes(5))) return frames;  // a cold compile first
  send_camera(host, 5);
  for (;;) {
    std::optional<Message> frame = host.next();
    if (!frame || frame->kind != KIND_FRAME) return frames;
    host.send(KIND_FRAME_ACK, inbound::FrameAck{sequence(*frame)});
    frames.push_back(*frame);
    if (samples(*frame) >= count) break;
  }
  host.close_input();
  EXPECT_EQ(host.status(), 0);
  return frames;
}

TEST(Server, ASlowPictureStartsWithACoarsePreviewThatLeavesTheMeanAlone) {
  const std::vector<Message> previewed = frames_after_camera({}, 8);
  const std::vector<Message> plain = frames_after_camera({"--no-preview"}, 8);
  ASSERT_GE(previewed.size(), 2u);
  ASSERT_GE(plain.size(), 1u);

  // First a frame of 0 samples at the full size, in blocks of at least 2 x 2 pixels: on the
  // sphere, in the middle of the view, at least every other pixel repeats its left neighbour.
  const Message& preview = previewed.front();
  EXPECT_EQ(samples(preview), 0u);
  ASSERT_EQ(preview.payload.size(), FRAME_HEADER_BYTES + SIDE * SIDE * 8);
  const std::uint8_t* pixels = preview.payload.data() + FRAME_HEADER_BYTES;
  int repeats = 0;
  for (std::size_t y = SIDE / 2 - 64; y < SIDE / 2 + 64; ++y) {
    for (std::size_t x = SIDE / 2 - 63; x < SIDE / 2 + 65; ++x) {
      repeats += std::memcmp(pixels + (y * SIDE + x) * 8, pixels + (y * SIDE + x - 1) * 8, 8) == 0;
    }
  }
  EXPECT_GE(repeats, 128 * 128 / 2);
  EXPECT_EQ(samples(previewed[1]), 1u);  // then the mean from its first sample, at once

  // Without previews, none; and the finished pictures are the same to the bit.
  for (const Message& frame : plain) EXPECT_GT(samples(frame), 0u);
  EXPECT_EQ(pixels_of(previewed.back()), pixels_of(plain.back()));
}

// A slow device on a small picture: 16 x 160 pixels whose passes, once the first has been
// timed, go in 20 bands of 8 rows, one a turn; after each turn the server logs the picture's
// samples and whether a pass is unfinished.
constexpr std::uint32_t BANDS = 20;

Child banded_server(std::vector<std::string> more = {}, std::uint32_t bands = BANDS) {
  std::vector<std::string> arguments{
      "--pass-ms", std::to_string(50 * bands), "--log-turns", "1", "--previews", "0"};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return Child(arguments, {}, QUORRIN_WITH_HOOKS);
}

struct Turn {
  std::uint32_t samples;
  bool underway;
};

std::vector<Turn> turns_logged(const Child& host) {
  std::vector<Turn> turns;
  std::istringstream lines(host.errors());
  std::string word;
  Turn turn;
  int underway;
  while (lines >> word >> turn.samples >> word >> underway) {
    turn.underway = underway != 0;
    turns.push_back(turn);
  }
  return turns;
}

// Waits (a minute at most) until the last turn logged is one that `wanted` accepts.
template <class Wanted>
void wait_for_turn(const Child& host, Wanted wanted) {
  for (int tries = 0; tries < 6000; ++tries) {
    const std::vector<Turn> turns = turns_logged(host);
    if (!turns.empty() && wanted(turns.back())) return;
    std::this_thread::sleep_for(10ms);
  }
}

TEST(Server, AnEditDuringASlowPassIsAnsweredWithoutFinishingThePass) {
  // A pause after each turn keeps the passes far longer than the host takes to answer.
  Child host = banded_server({"--turn-pause", "50"});
  send_scene(host, 1000000, 1000);  // frames of the old picture wait for the interval
  host.send(KIND_VIEW, inbound::View{16, 8 * BANDS});
  send_camera(host);
  expect_ready(host);
  std::optional<Message> first = host.next(std::chrono::minutes(5));
  ASSERT_TRUE(first);
  host.send(KIND_FRAME_ACK, inbound::FrameAck{1});
  // The camera moves once the second pass has begun.
  wait_for_turn(host, [](Turn last) { return last.underway; });
  send_camera(host, 5);
  std::optional<Message> second = host.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(samples(*second), 1u);  // the new picture's first sample
  EXPECT_NE(pixels_of(*second), pixels_of(*first));

  // The old picture's second pass was dropped unfinished; the new picture's first went in
  // bands over as many turns.
  const std::vector<Turn> turns = turns_logged(host);
  auto restart = std::find_if(turns.begin(), turns.end(), [](Turn t) { return t.samples == 0; });
  ASSERT_NE(restart, turns.end());
  ASSERT_NE(restart, turns.begin());
  for (auto t = turns.begin(); t != restart; ++t) EXPECT_EQ(t->samples, 1u);
  EXPECT_TRUE(std::prev(restart)->underway);
  EXPECT_EQ(std::count_if(restart, turns.end(), [](Turn t) { return t.samples == 0; }), BANDS - 1);
  host.close_input();
  EXPECT_EQ(host.status(), 0);
}

TEST(Server, AFrameTheHostAnswersLateForGoesOutBeforeTheNextSlowPassBegins) {
  // Four bands a pass and a pause after each turn, far longer than the host takes to answer.
  Child host = banded_server({"--turn-pause", "500"}, 4);
  send_scene(host, 1000000, 4);
  host.send(KIND_VIEW, inbound::View{16, 8 * BANDS});
  send_camera(host);
  expect_ready(host);
  std::optional<Message> first = host.next(std::chrono::minutes(5));
  ASSERT_TRUE(first);
  // The second pass ends while the host still holds frame 1; then it answers.
  wait_for_turn(host, [](Turn last) { return last.samples == 2 && !last.underway; });
  host.send(KIND_FRAME_ACK, inbound::FrameAck{1});
  std::optional<Message> second = host.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(samples(*second), 2u);  // not after a third pass
  host.close_input();
  EXPECT_EQ(host.status(), 0);
}

TEST(Server, EditsFasterThanASlowPassStillReachTheHostAsPreviews) {
  // A pass takes 20 turns with a pause of 50 ms after each, a second at least, while the
  // camera moves every 150 ms: no pass is ever done until it stops.
  Child host = banded_server({"--turn-pause", "50", "--previews", "1"});
  send_scene(host, 1, 33);
  host.send(KIND_VIEW, inbound::View{16, 8 * BANDS});
  send_camera(host);
  expect_ready(host);
  std::optional<Message> still = frames_until(host, 1, std::chrono::minutes(5));
  ASSERT_TRUE(still);

  constexpr int EDITS = 20;
  int previews = 0;
  for (int edit = 1; edit <= EDITS; ++edit) {
    send_camera(host, edit % 2 ? 5.0f : 4.5f);
    const auto next_edit = std::chrono::steady_clock::now() + 150ms;
    for (auto left = 150ms; left > 0ms;) {
      std::optional<Message> frame = host.next(left);
      if (frame) {
        ASSERT_EQ(frame->kind, KIND_FRAME);
        host.send(KIND_FRAME_ACK, inbound::FrameAck{sequence(*frame)});
        EXPECT_EQ(samples(*frame), 0u);
        previews += 1;
      }
      left = std::chrono::duration_cast<std::chrono::milliseconds>(
          next_edit - std::chrono::steady_clock::now());
    }
  }
  // Before, not one frame came while the edits went on; now about one an edit.
  EXPECT_GE(previews, EDITS / 4);

  // Once the camera is back where it was and stays, the picture is the one it showed there.
  send_camera(host);
  std::optional<Message> settled = frames_until(host, 1, std::chrono::minutes(5));
  ASSERT_TRUE(settled);
  EXPECT_EQ(pixels_of(*settled), pixels_of(*still));
  host.close_input();
  EXPECT_EQ(host.status(), 0);
}

TEST(Server, AnEditSoonAfterTheLastOneStartsWithAPreviewThoughAPassIsShort) {
  // Frames only at the start and the end of a picture: a pass is far shorter than the
  // interval, so only how soon the edits follow each other can call for a preview.
  Child host;
  send_scene(host, 8, 60000);
  host.send(KIND_VIEW, inbound::View{SIDE / 2, SIDE / 2});
  send_camera(host);
  expect_ready(host);
  ASSERT_TRUE(frames_until(host, 8, std::chrono::minutes(5)));  // what a pass costs, learnt

  // A move long after the last restart: its first frame is its first sample.
  send_camera(host, 5);
  std::optional<Message> moved = host.next();
  ASSERT_TRUE(moved);
  EXPECT_EQ(samples(*moved), 1u);

  // Another as soon as that frame came, as a drag makes them: a preview comes first.
  send_camera(host, 4.5f);
  host.send(KIND_FRAME_ACK, inbound::FrameAck{sequence(*moved)});
  std::optional<Message> preview = host.next();
  ASSERT_TRUE(preview);
  EXPECT_EQ(samples(*preview), 0u);
  host.send(KIND_FRAME_ACK, inbound::FrameAck{sequence(*preview)});
  std::optional<Message> sampled = host.next();
  ASSERT_TRUE(sampled);
  EXPECT_EQ(samples(*sampled), 1u);
  host.close_input();
  EXPECT_EQ(host.status(), 0);
}

TEST(Server, PassesInBandsOverManyTurnsShowTheSamePicturesAsWholePasses) {
  // The moved camera's picture goes in bands from its first pass.
  constexpr std::uint32_t COUNT = 4;
  Child banded = banded_server();
  send_scene(banded, COUNT, 4);
  banded.send(KIND_VIEW, inbound::View{16, 8 * BANDS});
  send_camera(banded);
  expect_ready(banded);
  ASSERT_TRUE(frames_until(banded, COUNT, std::chrono::minutes(5)));
  const std::size_t before = turns_logged(banded).size();
  send_camera(banded, 5);
  std::map<std::uint32_t, Message> frames;  // by samples
  while (frames.empty() || frames.rbegin()->first < COUNT) {
    std::optional<Message> frame = frames_until(banded, 0);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frames.count(samples(*frame))) << samples(*frame);
    frames.emplace(samples(*frame), *frame);
  }
  const std::vector<Turn> turns = turns_logged(banded);
  EXPECT_EQ(turns.size() - before, COUNT * BANDS);

  // The same picture from whole passes: its first sample and the finished picture.
  Child whole;
  send_scene(whole, COUNT, 4);
  whole.send(KIND_VIEW, inbound::View{16, 8 * BANDS});
  send_camera(whole, 5);
  expect_ready(whole);
  std::optional<Message> frame = frames_until(whole, 0, std::chrono::minutes(5));
  for (; frame; frame = frames_until(whole, 0)) {
    ASSERT_TRUE(frames.count(samples(*frame))) << samples(*frame);
    EXPECT_EQ(pixels_of(frames.at(samples(*frame))), pixels_of(*frame)) << samples(*frame);
    if (samples(*frame) == COUNT) break;
  }
  ASSERT_TRUE(frame);
  banded.close_input();
  whole.close_input();
  EXPECT_EQ(banded.status(), 0);
  EXPECT_EQ(whole.status(), 0);
}

TEST(Server, WithDenoiseFramesShowTheDenoisedPictureOfAsManySamples) {
  Child raw, denoised({"--denoise"});
  for (Child* host : {&raw, &denoised}) {
    send_scene(*host, 4);
    send_camera(*host);
    expect_ready(*host);
  }
  std::optional<Message> plain = frames_until(raw, 4, std::chrono::minutes(5));
  std::optional<Message> filtered = frames_until(denoised, 4, std::chrono::minutes(5));
  ASSERT_TRUE(plain && filtered);
  EXPECT_EQ(samples(*filtered), 4u);
  ASSERT_EQ(filtered->payload.size(), plain->payload.size());
  // The glossy sphere's noise is filtered; every pixel's alpha is as rendered.
  const std::vector<std::uint8_t> a = pixels_of(*plain), b = pixels_of(*filtered);
  EXPECT_NE(a, b);
  for (std::size_t i = 6; i < a.size(); i += 8) {
    EXPECT_EQ(a[i], b[i]) << i / 8;
    EXPECT_EQ(a[i + 1], b[i + 1]) << i / 8;
  }
  raw.close_input();
  denoised.close_input();
  EXPECT_EQ(raw.status(), 0);
  EXPECT_EQ(denoised.status(), 0);
}

TEST(Server, AHostThatDoesNotAcknowledgeGetsOneFrameWhileRenderingGoesOn) {
  Child host;
  send_scene(host, 24);
  send_camera(host);
  expect_ready(host);
  std::optional<Message> first = host.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(samples(*first), 1u);
  EXPECT_EQ(host.next(3s), std::nullopt);
  host.send(KIND_FRAME_ACK, inbound::FrameAck{7});  // not the frame it was sent
  EXPECT_EQ(host.next(1s), std::nullopt);
  host.send(KIND_FRAME_ACK, inbound::FrameAck{1});
  std::optional<Message> second = host.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(sequence(*second), 2u);
  EXPECT_EQ(samples(*second), 24u);  // the latest picture: finished meanwhile
  host.close_input();
  EXPECT_EQ(host.status(), 0);
}

TEST(Server, SleepsOnceTheFinishedPictureIsSent) {
  Child host;
  send_scene(host, 2);
  send_camera(host);
  expect_ready(host);
  std::optional<Message> frame = host.next();
  ASSERT_TRUE(frame);
  host.send(KIND_FRAME_ACK, inbound::FrameAck{sequence(*frame)});
  while (frame && samples(*frame) < 2) {
    frame = host.next();
    if (frame) host.send(KIND_FRAME_ACK, inbound::FrameAck{sequence(*frame)});
  }
  ASSERT_TRUE(frame);
  std::this_thread::sleep_for(300ms);
  const long before = host.cpu_ticks();
  std::this_thread::sleep_for(1s);
  EXPECT_LE(host.cpu_ticks() - before, 5);  // at most 5% of one core while idle
  host.close_input();
  EXPECT_EQ(host.status(), 0);
}

TEST(Server, TheEndOfInputStillDeliversWhatIsQueued) {
  Child host;
  send_scene(host, 4);
  send_camera(host);
  host.close_input();
  expect_ready(host);
  // The frame of the first pass may or may not go out before the reader's quit arrives;
  // either way the output ends cleanly.
  while (std::optional<Message> m = host.next(5s)) EXPECT_EQ(m->kind, KIND_FRAME);
  EXPECT_EQ(host.status(), 0);
}

TEST(Server, AHostThatStopsReadingDoesNotHangIt) {
  Child host;
  send_scene(host, 1000000);
  send_camera(host);
  expect_ready(host);
  host.close_output();
  // Frame 1 cannot be written, which ends the writer; the loop learns of it when it would
  // send frame 2.
  std::this_thread::sleep_for(2s);
  host.send(KIND_FRAME_ACK, inbound::FrameAck{1});
  EXPECT_EQ(host.status(), 0);
}

TEST(Server, AHostThatClosesItsReadingEndAfterAFrameEndsItAtOnce) {
  Child host;
  send_scene(host, 1000000);
  send_camera(host);
  expect_ready(host);
  std::optional<Message> frame = host.next();
  ASSERT_TRUE(frame);
  host.close_output();
  // Standard input stays open: only the failed write of frame 2 can end the server, which
  // would otherwise render on toward a million samples. (It takes well under a second; the
  // deadline leaves room for a loaded machine and the sanitizers.)
  host.send(KIND_FRAME_ACK, inbound::FrameAck{sequence(*frame)});
  EXPECT_EQ(host.status(10s), 0);
}

// The last message before the output ends, with everything before it frames.
std::optional<Message> last_message(Child& host) {
  std::optional<Message> last;
  while (std::optional<Message> m = host.next(30s)) {
    if (last) {
      EXPECT_EQ(last->kind, KIND_FRAME);
    }
    last = std::move(m);
  }
  return last;
}

TEST(Server, ASceneOverTheStorageLimitIsRefusedWithWhatIsTooLarge) {
  // A sphere of 16 segments and 8 rings has 256 triangles: 12 KiB, over a cap of 8 KiB.
  Child host({"--binding-cap", "8192"}, {}, QUORRIN_WITH_HOOKS);
  send_scene(host, 100);
  send_camera(host);
  expect_ready(host);
  std::optional<Message> error = last_message(host);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, KIND_ERROR);
  EXPECT_EQ(error->text(0),
            "scene too large for this GPU: the triangles need 12 KiB in one buffer, the device "
            "allows 8 KiB");
  EXPECT_EQ(host.status(), 4);
}

TEST(Server, ADeviceLostWhileRenderingIsReportedWithStatusFour) {
  Child host({"--lose-device-after", "3"}, {}, QUORRIN_WITH_HOOKS);
  send_scene(host, 100000);
  send_camera(host);
  expect_ready(host);
  std::optional<Message> error = last_message(host);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, KIND_ERROR);
  EXPECT_EQ(error->text(0).rfind("device lost: ", 0), 0u) << error->text(0);
  EXPECT_EQ(host.status(), 4);
}

}  // namespace
}  // namespace quorrin::test
