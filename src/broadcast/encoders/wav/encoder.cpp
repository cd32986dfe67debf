#include "broadcast/encoders/wav/encoder.h"

#include <cstring>

#include "broadcast/encoders/wav/wav_writer.h"
#include "support/log.h"

namespace app_lib::broadcast::encoders::wav {

namespace {
constexpr support::ModulePath kLog{__FILE__};
}

void WavEncoder::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = sample_rate;
  channels_ = channels;
  samples_.clear();
  warned_full_ = false;
}

broadcast::Bytes WavEncoder::encode(std::span<const float> samples) {
  std::size_t room = max_held_ > samples_.size() ? max_held_ - samples_.size() : 0;
  std::size_t take = std::min(room, samples.size());
  samples_.insert(samples_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(take));
  if (take < samples.size() && !warned_full_) {
    warned_full_ = true;
    report_failure(support::Level::Warn, kLog,
                   fmt::format("[wav] holding limit of {} samples reached; later audio is not kept", max_held_));
  }
  return {};
}

broadcast::Bytes WavEncoder::flush() {
  if (channels_ == 0) {
    report_failure(support::Level::Error, kLog, "[wav] failed to create WavWriter: no channels");
    return {};
  }
  const bool is_float = bits_per_sample_ == 32;
  WavSpec layout{channels_, sample_rate_, static_cast<std::uint16_t>(is_float ? 32 : 16), is_float};
  const std::size_t width = is_float ? 4 : 2;
  broadcast::Bytes out = wav_header(layout, samples_.size() * width);
  const std::size_t head = out.size();
  out.resize(head + samples_.size() * width);
  std::uint8_t* p = out.data() + head;
  if (is_float) {
    std::memcpy(p, samples_.data(), samples_.size() * 4);
  } else {
    for (float s : samples_) {
      auto v = static_cast<std::uint16_t>(broadcast::to_i16(s));
      *p++ = v & 0xff;
      *p++ = v >> 8;
    }
  }
  samples_.clear();
  samples_.shrink_to_fit();
  warned_full_ = false;
  return out;
}

}  // namespace app_lib::broadcast::encoders::wav
