// Cutting the shared encoder's byte stream into the units one RTP datagram carries:
// whole MP3 frames (RFC 2250) and whole Opus packets out of Ogg pages (RFC 7587).
// Bytes that end in the middle of a frame or page are kept for the next call.
//
//   Mp3Framer mp3;
//   mp3.push(bytes, [](std::span<const std::uint8_t> frame, std::uint32_t samples, std::uint32_t rate) { ... });
//   OggPacketReader ogg;
//   ogg.push(bytes, [](std::span<const std::uint8_t> opus_packet) { ... });   // headers skipped
//
// Thread contract: one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace app_lib::broadcast::outputs::rtp {

struct Mp3FrameInfo {
  std::size_t length;     // bytes, header included
  std::uint32_t samples;  // per channel
  std::uint32_t rate;     // Hz
};

// The frame whose header begins `bytes`, when they begin with a valid MPEG audio layer III header.
std::optional<Mp3FrameInfo> mp3_frame_at(std::span<const std::uint8_t> bytes);

class Mp3Framer {
 public:
  using Sink = std::function<bool(std::span<const std::uint8_t> frame, const Mp3FrameInfo& info)>;
  // Hands every whole frame to `sink` in order; false as soon as the sink answers false.
  bool push(std::span<const std::uint8_t> bytes, const Sink& sink);
  void reset() { pending_.clear(); }

 private:
  std::vector<std::uint8_t> pending_;
};

class OggPacketReader {
 public:
  using Sink = std::function<bool(std::span<const std::uint8_t> packet)>;
  // Hands every whole Opus audio packet to `sink` (OpusHead and OpusTags are skipped).
  bool push(std::span<const std::uint8_t> bytes, const Sink& sink);
  void reset() {
    pending_.clear();
    packet_.clear();
  }

 private:
  std::vector<std::uint8_t> pending_;  // an incomplete page
  std::vector<std::uint8_t> packet_;   // a packet continued over pages
};

}  // namespace app_lib::broadcast::outputs::rtp
