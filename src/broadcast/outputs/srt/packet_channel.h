// A broadcast channel of byte packets: every reader sees every packet pushed after it
// joined, and the channel keeps only the last `capacity` packets, so a reader that
// falls further behind is told it lagged instead of holding up the writer.
//
//   PacketChannel ch(128);
//   auto cursor = ch.join();                 // reads from the next push on
//   ch.push(packet);                         // never waits
//   auto r = ch.take(cursor, out);           // Ok, Lagged or Closed
//
// Thread contract: any threads; one short mutex.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "broadcast/message_queue.h"

namespace app_lib::broadcast::outputs::srt {

class PacketChannel {
 public:
  enum class Take { Ok, Lagged, Closed };

  explicit PacketChannel(std::size_t capacity) : capacity_(capacity) {}

  std::uint64_t join() {
    std::lock_guard lock(mutex_);
    return next_;
  }

  void push(SharedPacket packet) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      packets_.push_back(std::move(packet));
      if (packets_.size() > capacity_) packets_.pop_front();
      ++next_;
    }
    ready_.notify_all();
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Appends to `out` every packet from `cursor` on and moves the cursor past them.
  Take take(std::uint64_t& cursor, std::vector<SharedPacket>& out) {
    std::lock_guard lock(mutex_);
    const std::uint64_t base = next_ - packets_.size();
    if (cursor < base) return Take::Lagged;
    for (std::uint64_t i = cursor; i < next_; ++i) out.push_back(packets_[static_cast<std::size_t>(i - base)]);
    cursor = next_;
    return closed_ ? Take::Closed : Take::Ok;
  }

  // Waits until a packet after `cursor` is there, the channel closes, or `timeout` ends.
  void wait(std::uint64_t cursor, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return closed_ || next_ > cursor; });
  }

  std::uint64_t next() const {
    std::lock_guard lock(mutex_);
    return next_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<SharedPacket> packets_;
  std::uint64_t next_ = 0;  // sequence number of the next packet pushed
  std::size_t capacity_;
  bool closed_ = false;
};

}  // namespace app_lib::broadcast::outputs::srt
