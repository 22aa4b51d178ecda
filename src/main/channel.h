#pragma once
// A bounded first-in-first-out channel between two threads. Sends block while it is full and
// receives while it is empty; dropping either end closes it for the other.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorrin {

namespace detail {
template <class T>
struct ChannelState {
  explicit ChannelState(std::size_t capacity) : capacity(capacity) {}
  std::mutex lock;
  std::condition_variable readable, writable;
  std::deque<T> items;
  std::size_t capacity;
  bool sender_gone = false, receiver_gone = false;
};
}  // namespace detail

// Closes a channel for its receiver from a thread that holds neither end, as the last sender
// would: what is queued is still received, then every wait finds the channel closed.
template <class T>
class Closer {
 public:
  explicit Closer(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  void close() {
    std::lock_guard g(s_->lock);
    s_->sender_gone = true;
    s_->readable.notify_all();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
  }
  ~Sender() { close(); }

  // Blocks while the channel is full. False when the receiver is gone (the item is dropped).
  bool send(T item) {
    std::unique_lock g(s_->lock);
    s_->writable.wait(g, [&] { return s_->receiver_gone || s_->items.size() < s_->capacity; });
    if (s_->receiver_gone) return false;
    s_->items.push_back(std::move(item));
    s_->readable.notify_one();
    return true;
  }

  void close() {
    if (s_) Closer<T>(s_).close();
  }

  // False once the receiver is gone: a send would fail.
  bool connected() const {
    std::lock_guard g(s_->lock);
    return !s_->receiver_gone;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> s_;
};

// What a receive found: an item, nothing yet (a poll or a timed wait), or a closed channel.
enum class Received { Item, Empty, Closed };

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : s_(std::move(s)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
  }
  ~Receiver() { close(); }

  // Blocks until an item arrives; nothing when the channel is closed and drained.
  std::optional<T> recv() {
    T item;
    if (wait(std::nullopt, item) == Received::Item) return item;
    return std::nullopt;
  }
  Received try_recv(T& item) { return wait(std::chrono::nanoseconds(0), item); }
  Received recv_timeout(std::chrono::nanoseconds timeout, T& item) { return wait(timeout, item); }

  Closer<T> closer() const { return Closer<T>(s_); }

  void close() {
    if (!s_) return;
    std::lock_guard g(s_->lock);
    s_->receiver_gone = true;
    s_->items.clear();
    s_->writable.notify_all();
  }

 private:
  Received wait(std::optional<std::chrono::nanoseconds> timeout, T& item) {
    std::unique_lock g(s_->lock);
    auto ready = [&] { return s_->sender_gone || !s_->items.empty(); };
    if (!timeout) {
      s_->readable.wait(g, ready);
    } else if (!s_->readable.wait_for(g, *timeout, ready)) {
      return Received::Empty;
    }
    if (s_->items.empty()) return Received::Closed;
    item = std::move(s_->items.front());
    s_->items.pop_front();
    s_->writable.notify_one();
    return Received::Item;
  }

  std::shared_ptr<detail::ChannelState<T>> s_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(std::move(state))};
}

}  // namespace quorrin
