// Decoding a pad's sound, and the texts of the soundboard's three limits as the page
// shows them.
//
//   auto pad = decode_pad("/carts/sting.wav", 48000);
//   auto stated = probe_pad("/carts/sting.wav");   // headers only: the length, or the fault
//   if (!pad && pad.error().too_long) return std::unexpected(duration_text(pad.error().seconds));
//   // "Cart audio duration (181.0s) exceeds maximum allowed (180s). Carts are for short jingles and effects."
//
// Thread contract: decode_pad and probe_pad are blocking (not the real-time thread); the
// texts are pure.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "audio/pad_voices.h"

namespace app_lib::app {

inline constexpr double kMaxPadSeconds = 180.0;
inline constexpr std::size_t kMaxPadBytes = std::size_t{64} << 20;

struct DecodedPad {
  audio::PadSound sound;
  double seconds = 0;
  std::size_t bytes() const { return sound.sample_count() * sizeof(float); }
};

// Either the decoder's own text, or a sound longer than kMaxPadSeconds and its length.
struct PadDecodeFault {
  bool too_long = false;
  double seconds = 0;
  std::string error;
};

// The whole file at `rate`, interleaved stereo. A file whose container states more
// than twice the limit is refused before the decode, which could take gigabytes.
std::expected<DecodedPad, PadDecodeFault> decode_pad(const std::string& path, std::uint32_t rate);
// What the file's headers promise without decoding it: its stated length (0 when the
// container states none), or the fault decode_pad would most likely answer.
std::expected<double, PadDecodeFault> probe_pad(const std::string& path);

inline std::string full_text() {
  return fmt::format("Soundboard is full ({} pads)", audio::kMaxPads);
}

inline std::string duration_text(double seconds) {
  return fmt::format(
      "Cart audio duration ({:.1f}s) exceeds maximum allowed (180s). Carts are for short jingles and effects.",
      seconds);
}

// Bytes of the new sound and of the sounds already loaded; MB here means 1,048,576 bytes.
inline std::string memory_text(std::size_t added, std::size_t current) {
  constexpr double kMiB = 1048576.0;
  return fmt::format(
      "Soundboard memory limit exceeded: adding this pad requires {:.1f} MB (current: {:.1f} MB / max: {:.1f} MB)",
      static_cast<double>(added) / kMiB, static_cast<double>(current) / kMiB, 64.0);
}

}  // namespace app_lib::app
