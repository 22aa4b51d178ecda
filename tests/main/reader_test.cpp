#include "main/reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "support/encode.h"

namespace quorrin {
namespace {

// What the reader sends for the given bytes on its input, up to the end of the channel.
std::vector<FromHost> read_all(const std::vector<std::uint8_t>& bytes) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  auto [tx, rx] = make_channel<FromHost>(64);
  std::thread reader(run_reader, std::move(tx), ends[0]);
  EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(ends[1]);
  std::vector<FromHost> got;
  while (std::optional<FromHost> item = rx.recv()) got.push_back(std::move(*item));
  reader.join();
  close(ends[0]);
  return got;
}

TEST(Reader, SendsEachMessageThenAQuitAtTheEndOfInput) {
  std::vector<std::uint8_t> bytes =
      framed(KIND_FRAME_ACK, encode(KIND_FRAME_ACK, inbound::FrameAck{9}));
  const std::vector<std::uint8_t> view = framed(KIND_VIEW, encode(KIND_VIEW, inbound::View{4, 3}));
  bytes.insert(bytes.end(), view.begin(), view.end());
  const std::vector<FromHost> got = read_all(bytes);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(std::get<Inbound>(got[0]), Inbound{inbound::FrameAck{9}});
  EXPECT_EQ(std::get<Inbound>(got[1]), (Inbound{inbound::View{4, 3}}));
  EXPECT_EQ(std::get<Inbound>(got[2]), Inbound{inbound::Quit{}});
}

TEST(Reader, StopsAtTheFirstProtocolError) {
  std::vector<std::uint8_t> bytes = framed(200, {});
  const std::vector<std::uint8_t> after = framed(KIND_QUIT, {});
  bytes.insert(bytes.end(), after.begin(), after.end());
  const std::vector<FromHost> got = read_all(bytes);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<ProtocolError>(got[0]).text(), "unknown message kind 200");
}

}  // namespace
}  // namespace quorrin
