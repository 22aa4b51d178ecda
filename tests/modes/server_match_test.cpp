// The server's frames show the same picture as the render mode for the same messages.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cmath>

#include "base/half.h"
#include "process.h"
#include "protocol/framing.h"

namespace quorrin::test {
namespace {

constexpr std::uint32_t SAMPLES = 12;  // over several turns of the loop: 1, then batches

// Plays the host until the finished picture arrives, acknowledging every frame.
std::optional<Message> finished_frame(const std::vector<Sent>& scene) {
  Child host;
  for (const Sent& s : scene) host.send(s.kind, s.message);
  std::optional<Message> ready = host.next();
  EXPECT_TRUE(ready && ready->kind == KIND_READY);
  std::optional<Message> frame;
  do {
    frame = host.next();
    if (!frame || frame->kind != KIND_FRAME) return std::nullopt;
    host.send(KIND_FRAME_ACK, inbound::FrameAck{frame->u32(0)});
  } while (frame->u32(12) < SAMPLES);
  host.close_input();
  EXPECT_EQ(host.status(), 0);
  return frame;
}

std::vector<float> floats_after(const Bytes& bytes, std::size_t offset) {
  std::vector<float> values((bytes.size() - offset) / 4);
  std::memcpy(values.data(), bytes.data() + offset, values.size() * 4);
  return values;
}

TEST(ServerMatchesRenderMode, FinishedFramePixelsEqualThePicture) {
  const std::vector<Sent> scene = sphere_scene(SAMPLES, true);
  std::optional<Message> frame = finished_frame(scene);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->u32(4), SIDE);
  ASSERT_EQ(frame->u32(8), SIDE);
  ASSERT_EQ(frame->u32(12), SAMPLES);
  ASSERT_EQ(frame->payload.size(), FRAME_HEADER_BYTES + SIDE * SIDE * 8);

  const std::string folder = scratch_folder();
  write_bytes(folder + "scene.bin", recording(scene));
  Ran ran = run_executable({"--render", folder + "scene.bin", "--out", folder + "p.pfm", "--raw",
                            folder + "r.f32", "--backdrop", "1,1,1"},
                           folder);
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string header = "PF\n32 32\n-1.0\n";
  std::vector<float> pfm = floats_after(read_bytes(folder + "p.pfm"), header.size());
  std::vector<float> raw = floats_after(read_bytes(folder + "r.f32"), 0);
  ASSERT_EQ(pfm.size(), SIDE * SIDE * 3);
  ASSERT_EQ(raw.size(), SIDE * SIDE * 4);

  // The frame holds straight colour, the picture the premultiplied mean over the backdrop:
  // where alpha is 1 they must agree to half precision; where it is 0 the backdrop shows.
  int opaque = 0, clear = 0, wrong = 0;
  std::string first_wrong;
  for (std::uint32_t y = 0; y < SIDE; ++y) {
    for (std::uint32_t x = 0; x < SIDE; ++x) {
      float sent[4];
      for (int c = 0; c < 4; ++c) {
        std::uint16_t h;
        std::memcpy(&h, frame->payload.data() + FRAME_HEADER_BYTES + ((y * SIDE + x) * 4 + c) * 2,
                    2);
        sent[c] = half_to_float(h);
      }
      const float* mean = &raw[(y * SIDE + x) * 4];
      const float* shown = &pfm[((SIDE - 1 - y) * SIDE + x) * 3];  // the PFM's rows go bottom first
      bool same = std::abs(sent[3] - mean[3]) <= 1e-3f;
      for (int c = 0; c < 3; ++c) {
        const float half_step = std::abs(shown[c]) * 0x1p-10f + 1e-7f;
        if (sent[3] == 1.0f) same = same && std::abs(sent[c] - shown[c]) <= half_step;
        if (sent[3] == 0.0f) same = same && shown[c] == 1.0f;
      }
      if (!same && wrong++ == 0) {
        first_wrong =
            fmt::format("pixel {},{}: sent {} {} {} {}, picture {} {} {}, alpha {}", x, y, sent[0],
                        sent[1], sent[2], sent[3], shown[0], shown[1], shown[2], mean[3]);
      }
      opaque += sent[3] == 1.0f;
      clear += sent[3] == 0.0f;
    }
  }
  EXPECT_EQ(wrong, 0) << first_wrong;
  EXPECT_GT(opaque, 100);
  EXPECT_GT(clear, 100);
}

}  // namespace
}  // namespace quorrin::test
