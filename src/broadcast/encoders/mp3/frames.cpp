/*
 * Decodes layer III frame headers from raw bytes and adds up the frames they describe. One
 * function reads a header; the two others step from frame to frame by the length it gives,
 * stopping where no header is found or the last frame is cut short.
 */
#include "broadcast/encoders/mp3/frames.h"

#include <array>

namespace app_lib::broadcast::encoders::mp3 {

std::optional<FrameHeader> read_frame_header(std::span<const std::uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  const unsigned version = (b[1] >> 3) & 3;  // 0: MPEG-2.5, 2: MPEG-2, 3: MPEG-1
  const unsigned layer = (b[1] >> 1) & 3;    // 1: layer III
  const unsigned rate_index = b[2] >> 4;
  const unsigned freq_index = (b[2] >> 2) & 3;
  const unsigned padding = (b[2] >> 1) & 1;
  // Index 0 gives no rate and so no frame length; refusing it keeps each length above zero, so the
  // loops below advance. Rate index 15 and frequency index 3 would read past their tables.
  if (version == 1 || layer != 1 || rate_index == 0 || rate_index == 15 || freq_index == 3) return std::nullopt;
  static constexpr std::array<std::uint32_t, 15> kMpeg1{0,   32,  40,  48,  56,  64,  80, 96,
                                                        112, 128, 160, 192, 224, 256, 320};
  static constexpr std::array<std::uint32_t, 15> kMpeg2{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static constexpr std::array<std::uint32_t, 3> kFreq{44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const std::uint32_t kbps = (mpeg1 ? kMpeg1 : kMpeg2)[rate_index];
  const std::uint32_t rate = kFreq[freq_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const std::uint32_t samples = mpeg1 ? 1152 : 576;
  FrameHeader h;
  h.samples = samples;
  h.sample_rate = rate;
  // Multiplying before dividing keeps the fraction until the end: 128 kb/s at 44.1 kHz gives 144 *
  // 128000 / 44100 = 417 bytes, 418 with padding.
  h.bytes = std::size_t{samples} / 8 * kbps * 1000 / rate + padding;
  return h;
}

std::size_t whole_frames_length(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (auto h = read_frame_header(bytes.subspan(at))) {
    if (h->bytes > bytes.size() - at) break;
    at += h->bytes;
  }
  return at;
}

double frames_seconds(std::span<const std::uint8_t> bytes) {
  double secs = 0;
  std::size_t at = 0;
  while (auto h = read_frame_header(bytes.subspan(at))) {
    if (h->bytes > bytes.size() - at) break;
    secs += static_cast<double>(h->samples) / h->sample_rate;
    at += h->bytes;
  }
  return secs;
}

}  // namespace app_lib::broadcast::encoders::mp3
