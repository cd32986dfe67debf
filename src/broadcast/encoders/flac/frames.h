// FLAC frame headers, read and renumbered: what a writer needs that drops a frame it could
// not store and keeps the stream whole (each later frame takes the number of the one
// before it plus one, its header CRC-8 and frame CRC-16 made anew), and what a reader of a
// recorded stream needs to count the samples its frames hold.
//
//   auto h = read_frame_header(frame);            // number, block size, header length
//   Bytes moved = renumber_frame(frame, 41);      // the same audio as frame 41
//   auto last = last_frame_header(packet);        // the frame that ends the bytes
//   for (auto frame : split_frames(packet)) ...   // each whole frame
//
// Only fixed-block-size streams (frame numbers, not sample numbers) are renumbered.
// Thread contract: free functions without state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "broadcast/encoder.h"

namespace app_lib::broadcast::encoders::flac {

struct FrameHeader {
  std::uint64_t number = 0;  // frame number (fixed block size) or first sample (variable)
  std::uint32_t block_size = 0;
  std::size_t length = 0;  // header bytes, CRC-8 included
  bool fixed_block_size = true;
};

std::uint8_t crc8(std::span<const std::uint8_t> bytes);
std::uint16_t crc16(std::span<const std::uint8_t> bytes);

// The header at the start of `bytes`, when it is a whole valid one (sync code, reserved
// bits, CRC-8).
std::optional<FrameHeader> read_frame_header(std::span<const std::uint8_t> bytes);

// `frame` (one whole frame of a fixed-block-size stream) carrying `number` instead of
// its own; empty when `frame` is not such a frame.
Bytes renumber_frame(std::span<const std::uint8_t> frame, std::uint64_t number);

// The header of the frame that ends exactly where `bytes` end (its CRC-16 checked), found
// by looking back from the end; none when the bytes do not end on a whole frame.
std::optional<FrameHeader> last_frame_header(std::span<const std::uint8_t> bytes);

// `bytes` cut into the whole frames they hold (each boundary checked by the CRC-16 of
// the frame before it); empty when they are not a run of whole frames.
std::vector<std::span<const std::uint8_t>> split_frames(std::span<const std::uint8_t> bytes);

}  // namespace app_lib::broadcast::encoders::flac
