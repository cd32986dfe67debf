// The bounded queue between the pipeline and one encoded output's worker.
// The sending side never waits: an offer answers accepted, full or disconnected.
// Dropping the sender closes the queue (the worker drains it, then sees "closed");
// dropping the receiver makes later offers answer disconnected.
//
//   auto [tx, rx] = make_message_queue(64);
//   tx.try_send(msg);                 // pipeline thread
//   tx.try_send_deferred(msg);        // queued without waking the worker ...
//   tx.wake();                        // ... until this (or the next try_send)
//   auto m = rx.recv();               // worker: blocks; nullopt once closed and empty
//   rx.wait_closed_for(50ms);         // worker, while its output is down: true once closed
//   rx.closed_token();                // stopped once the sender is gone (ends a connect)
//
// Thread contract: one producer thread and one consumer thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace app_lib::broadcast {

using SharedPacket = std::shared_ptr<const std::vector<std::uint8_t>>;

struct MetadataUpdate {
  std::string title;
  std::string artist;
};

// A data packet (shared, never copied per output) or a metadata update.
using EncodedMessage = std::variant<SharedPacket, MetadataUpdate>;

namespace detail {
struct QueueState {
  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable space;
  std::condition_variable closed;
  std::deque<EncodedMessage> items;
  std::size_t capacity;
  bool sender_alive = true;
  bool receiver_alive = true;
  bool deferred = false;     // something was queued without waking the receiver
  std::stop_source closing;  // stopped when the sender goes
  explicit QueueState(std::size_t cap) : capacity(cap) {}
};
}  // namespace detail

enum class SendResult { Accepted, Full, Disconnected };
enum class PollResult { Message, Empty, Closed };

class MessageSender {
 public:
  explicit MessageSender(std::shared_ptr<detail::QueueState> s) : s_(std::move(s)) {}
  MessageSender(MessageSender&&) = default;
  MessageSender& operator=(MessageSender&& o) noexcept {
    close();
    s_ = std::move(o.s_);
    return *this;
  }
  ~MessageSender() { close(); }

  SendResult try_send(EncodedMessage m) {
    std::lock_guard lock(s_->mutex);
    if (!s_->receiver_alive) return SendResult::Disconnected;
    if (s_->items.size() >= s_->capacity) return SendResult::Full;
    s_->items.push_back(std::move(m));
    s_->deferred = false;
    s_->ready.notify_one();
    return SendResult::Accepted;
  }

  // Queues without waking the receiver: a pipeline hands packets over in pairs, so
  // each worker wakes once for two, and calls wake() when no second packet comes.
  SendResult try_send_deferred(EncodedMessage m) {
    std::lock_guard lock(s_->mutex);
    if (!s_->receiver_alive) return SendResult::Disconnected;
    if (s_->items.size() >= s_->capacity) return SendResult::Full;
    s_->items.push_back(std::move(m));
    s_->deferred = true;
    return SendResult::Accepted;
  }

  void wake() {
    std::lock_guard lock(s_->mutex);
    if (!s_->deferred) return;
    s_->deferred = false;
    s_->ready.notify_one();
  }

  // Waits up to `timeout` for room; used only at the end of a broadcast, where the
  // encoder's last bytes (the end of a FLAC stream, an MP3 encoder's last frames) must not be dropped.
  template <class Duration>
  SendResult send_within(EncodedMessage m, Duration timeout) {
    std::unique_lock lock(s_->mutex);
    s_->space.wait_for(lock, timeout, [&] { return !s_->receiver_alive || s_->items.size() < s_->capacity; });
    if (!s_->receiver_alive) return SendResult::Disconnected;
    if (s_->items.size() >= s_->capacity) return SendResult::Full;
    s_->items.push_back(std::move(m));
    s_->ready.notify_one();
    return SendResult::Accepted;
  }

 private:
  void close() {
    if (!s_) return;
    {
      std::lock_guard lock(s_->mutex);
      s_->sender_alive = false;
      s_->ready.notify_all();
      s_->closed.notify_all();
    }
    s_->closing.request_stop();
  }
  std::shared_ptr<detail::QueueState> s_;
};

class MessageReceiver {
 public:
  explicit MessageReceiver(std::shared_ptr<detail::QueueState> s) : s_(std::move(s)) {}
  MessageReceiver(MessageReceiver&&) = default;
  ~MessageReceiver() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    s_->receiver_alive = false;
    s_->items.clear();
    s_->space.notify_all();
  }

  // Blocks for the next message; nullopt once the sender is gone and nothing is left.
  // It also looks by itself every 500 ms, so a deferred message whose wake-up never
  // came (the sender stopped sending) is still taken; longer than the encoder's batches
  // are apart, so a stream's worker wakes once per batch, not for a look between them.
  std::optional<EncodedMessage> recv() {
    std::unique_lock lock(s_->mutex);
    while (!s_->ready.wait_for(lock, std::chrono::milliseconds(500),
                               [&] { return !s_->items.empty() || !s_->sender_alive; })) {
    }
    if (s_->items.empty()) return std::nullopt;
    auto m = std::move(s_->items.front());
    s_->items.pop_front();
    s_->space.notify_one();
    return m;
  }

  // Stopped once the sending side is gone: whatever waits on it (an output connecting)
  // gives up at once.
  std::stop_token closed_token() const { return s_->closing.get_token(); }

  // True once the sending side is gone, whatever is still queued.
  bool sender_gone() const {
    std::lock_guard lock(s_->mutex);
    return !s_->sender_alive;
  }

  // Waits up to `timeout`, returning at once (true) when the sending side goes away.
  template <class Duration>
  bool wait_closed_for(Duration timeout) {
    std::unique_lock lock(s_->mutex);
    return s_->closed.wait_for(lock, timeout, [&] { return !s_->sender_alive; });
  }

  PollResult poll(EncodedMessage* out = nullptr) {
    std::lock_guard lock(s_->mutex);
    if (s_->items.empty()) return s_->sender_alive ? PollResult::Empty : PollResult::Closed;
    if (out) *out = std::move(s_->items.front());
    s_->items.pop_front();
    s_->space.notify_one();
    return PollResult::Message;
  }

 private:
  std::shared_ptr<detail::QueueState> s_;
};

inline std::pair<MessageSender, MessageReceiver> make_message_queue(std::size_t capacity) {
  auto s = std::make_shared<detail::QueueState>(capacity);
  return {MessageSender(s), MessageReceiver(s)};
}

}  // namespace app_lib::broadcast
