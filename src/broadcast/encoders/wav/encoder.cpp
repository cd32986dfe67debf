/*
 * Streams samples as WAV data behind a single header. header_sent_ is the state that links the
 * calls: init() clears it, the first block with samples sets it, and flush() reads it to tell a
 * stream that ran from one that never began.
 */
#include "broadcast/encoders/wav/encoder.h"

#include <cstring>

#include "support/log.h"

namespace app_lib::broadcast::encoders::wav {

namespace {
constexpr support::ModulePath kLog{__FILE__};
}

void WavEncoder::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = sample_rate;
  channels_ = channels;
  header_sent_ = false;
}

WavSpec WavEncoder::layout() const {
  const bool is_float = bits_per_sample_ == 32;
  return {channels_, sample_rate_, static_cast<std::uint16_t>(is_float ? 32 : 16), is_float};
}

broadcast::Bytes WavEncoder::stream_headers() const {
  return wav_stream_header(layout());
}

broadcast::Bytes WavEncoder::encode(std::span<const float> samples) {
  // Returns before the header is marked as sent, so a stream of empty blocks still counts as never
  // begun in flush().
  if (samples.empty()) return {};
  if (channels_ == 0) {
    report_failure(support::Level::Error, kLog, "[wav] failed to create WavWriter: no channels");
    return {};
  }
  const WavSpec format = layout();
  broadcast::Bytes out;
  if (!header_sent_) {
    out = wav_stream_header(format);
    header_sent_ = true;
  }
  const std::size_t head = out.size();
  const std::size_t width = format.is_float ? 4 : 2;
  // Grows past the header, if there is one: 1920 samples add 3840 bytes at 16 bits or 7680 as
  // floats.
  out.resize(head + samples.size() * width);
  std::uint8_t* p = out.data() + head;
  if (format.is_float) {
    std::memcpy(p, samples.data(), samples.size() * 4);
  } else {
    for (float s : samples) {
      // The unsigned form splits cleanly into low byte, then high byte: -2 is 0xFFFE and goes out
      // as FE FF.
      auto v = static_cast<std::uint16_t>(broadcast::to_i16(s));
      *p++ = v & 0xff;
      *p++ = v >> 8;
    }
  }
  return out;
}

broadcast::Bytes WavEncoder::flush() {
  // Everything went out with its block; a stream that never began is one empty file.
  if (std::exchange(header_sent_, false)) return {};
  if (channels_ == 0) {
    report_failure(support::Level::Error, kLog, "[wav] failed to create WavWriter: no channels");
    return {};
  }
  return wav_header(layout(), 0);
}

}  // namespace app_lib::broadcast::encoders::wav
