// MPEG audio frame headers (layer III, MPEG-1, -2 and -2.5): how long a frame is in
// bytes and in samples, so that a stream can be cut, dropped or timed at whole frames.
//
//   auto h = read_frame_header(bytes);          // nullopt: no frame starts here
//   std::size_t whole = whole_frames_length(bytes);   // the complete frames at the front
//
// Thread contract: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace app_lib::broadcast::encoders::mp3 {

struct FrameHeader {
  std::size_t bytes = 0;
  std::uint32_t samples = 0;
  std::uint32_t sample_rate = 0;
};

// The header of the layer III frame that starts at the front of `bytes` (4 bytes needed).
std::optional<FrameHeader> read_frame_header(std::span<const std::uint8_t> bytes);

// The length of the complete frames at the front of `bytes`: up to the first byte that
// opens no frame, or the first frame that is not all there.
std::size_t whole_frames_length(std::span<const std::uint8_t> bytes);

// The playing time in seconds of the frames at the front of `bytes`.
double frames_seconds(std::span<const std::uint8_t> bytes);

}  // namespace app_lib::broadcast::encoders::mp3
