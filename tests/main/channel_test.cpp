#include "main/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quorrin {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversEverythingInOrderUnderContention) {
  // A small capacity makes the producer block often while the consumer mixes all three
  // kinds of receive.
  auto [tx, rx] = make_channel<int>(2);
  constexpr int count = 50000;
  std::thread producer([tx = std::move(tx)]() mutable {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(tx.send(i));
  });
  std::vector<int> got;
  got.reserve(count);
  for (int turn = 0;; ++turn) {
    int item = 0;
    Received r = Received::Empty;
    if (turn % 3 == 0) {
      r = rx.try_recv(item);
    } else if (turn % 3 == 1) {
      r = rx.recv_timeout(1ms, item);
    } else if (std::optional<int> next = rx.recv()) {
      r = Received::Item;
      item = *next;
    } else {
      r = Received::Closed;
    }
    if (r == Received::Closed) break;
    if (r == Received::Item) got.push_back(item);
  }
  producer.join();
  ASSERT_EQ(got.size(), static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(got[i], i);
}

TEST(Channel, ClosesForTheReceiverOnlyAfterItIsDrained) {
  auto [tx, rx] = make_channel<int>(4);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  tx.close();
  EXPECT_EQ(rx.recv(), 1);
  int item = 0;
  EXPECT_EQ(rx.try_recv(item), Received::Item);
  EXPECT_EQ(item, 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.recv_timeout(10ms, item), Received::Closed);
  EXPECT_EQ(rx.try_recv(item), Received::Closed);
}

TEST(Channel, TimedReceiveWaitsForLateItems) {
  auto [tx, rx] = make_channel<int>(1);
  int item = 0;
  EXPECT_EQ(rx.recv_timeout(5ms, item), Received::Empty);
  std::thread late([&] {
    std::this_thread::sleep_for(20ms);
    tx.send(7);
  });
  EXPECT_EQ(rx.recv_timeout(5s, item), Received::Item);
  EXPECT_EQ(item, 7);
  late.join();
}

TEST(Channel, ABlockedSenderIsReleasedWhenTheReceiverGoes) {
  auto [tx, rx] = make_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::thread sender([&] { EXPECT_FALSE(tx.send(2)); });  // blocks: the channel is full
  std::this_thread::sleep_for(20ms);
  rx.close();
  sender.join();
  EXPECT_FALSE(tx.send(3));
  EXPECT_FALSE(tx.connected());
}

TEST(Channel, ACloserWakesEveryKindOfWaitWhileTheSenderLives) {
  for (bool timed : {false, true}) {
    auto [tx, rx] = make_channel<int>(2);
    ASSERT_TRUE(tx.send(5));
    EXPECT_TRUE(tx.connected());
    Closer<int> closer = rx.closer();
    std::thread waker([&] {
      std::this_thread::sleep_for(20ms);
      closer.close();
    });
    int item = 0;
    EXPECT_EQ(rx.recv(), 5);  // what was queued still comes first
    if (timed) {
      EXPECT_EQ(rx.recv_timeout(60s, item), Received::Closed);
    } else {
      EXPECT_EQ(rx.recv(), std::nullopt);
    }
    waker.join();
    EXPECT_EQ(rx.try_recv(item), Received::Closed);
  }
}

}  // namespace
}  // namespace quorrin
