#include "main/writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace quorrin {
namespace {

std::vector<std::uint8_t> drain(int fd) {
  std::vector<std::uint8_t> all;
  std::uint8_t chunk[4096];
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) all.insert(all.end(), chunk, chunk + n);
  return all;
}

TEST(Writer, WritesQueuedMessagesAndEndsWhenTheSenderGoes) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  auto [tx, rx] = make_channel<Outbound>(2);
  std::thread writer(run_writer, std::move(rx), ends[1]);
  ASSERT_TRUE(tx.send(outbound::Ready{"gpu"}));
  ASSERT_TRUE(tx.send(outbound::Error{"bad"}));
  tx.close();
  writer.join();
  close(ends[1]);
  std::vector<std::uint8_t> bytes = drain(ends[0]);
  close(ends[0]);
  // Ready: 4 + 1 + 4 + 4 + 3 bytes; error: 4 + 1 + 4 + 3 bytes.
  ASSERT_EQ(bytes.size(), 16u + 12u);
  EXPECT_EQ(bytes[4], KIND_READY);
  EXPECT_EQ(bytes[16 + 4], KIND_ERROR);
}

TEST(Writer, StopsAtAFailedWriteSoFurtherSendsFail) {
  std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  auto [tx, rx] = make_channel<Outbound>(2);
  std::thread writer(run_writer, std::move(rx), ends[1]);
  EXPECT_TRUE(tx.send(outbound::Ready{"gpu"}));
  writer.join();  // the host is gone: the first write fails and the loop ends
  EXPECT_FALSE(tx.send(outbound::Error{"late"}));
  close(ends[1]);
}

}  // namespace
}  // namespace quorrin
