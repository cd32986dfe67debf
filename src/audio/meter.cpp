#include "audio/meter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "support/json_record.h"

namespace app_lib::audio {

ChannelMeter::ChannelMeter(std::uint32_t rate)
    : window_(std::max<std::size_t>(64, static_cast<std::size_t>(static_cast<double>(rate) * 300.0 / 1000.0)), 0.0f),
      hold_length_(static_cast<std::int32_t>(static_cast<double>(rate) * 2.0)),
      release_(static_cast<float>(std::pow(0.01, 1.0 / (static_cast<double>(rate) * 0.5)))) {
  zero_run_ = window_.size();  // the window starts silent
}

void ChannelMeter::close_block(std::size_t frames) {
  double sum = std::isnan(sum_) ? 0.0 : std::max(sum_, 0.0);
  published_rms_ = static_cast<float>(std::sqrt(sum / static_cast<double>(window_.size())));
  published_peak_ = block_peak_;
  if (block_peak_ >= held_peak_) {
    held_peak_ = block_peak_;
    hold_counter_ = hold_length_;
  } else {
    std::int64_t c = static_cast<std::int64_t>(hold_counter_) - static_cast<std::int64_t>(frames);
    hold_counter_ = static_cast<std::int32_t>(std::max<std::int64_t>(c, 0));
    if (c < 1) {
      held_peak_ *= std::pow(release_, static_cast<float>(frames));
      if (held_peak_ < 0.000001f) held_peak_ = 0;
    }
  }
  published_held_ = held_peak_;
  block_peak_ = 0;
}

const std::array<const char*, MeterSample::kCount>& MeterSample::keys() {
  static const std::array<const char*, kCount> names = [] {
    static std::array<std::string, kCount> storage;
    std::size_t i = 0;
    for (const char* k : {"deck_a_l", "deck_a_r", "deck_b_l", "deck_b_r", "master_l", "master_r", "peak_a_l",
                          "peak_a_r", "peak_b_l", "peak_b_r", "peak_master_l", "peak_master_r", "rms_a_l", "rms_a_r",
                          "rms_b_l", "rms_b_r", "rms_master_l", "rms_master_r"})
      storage[i++] = k;
    for (int slot = 1; slot <= 8; ++slot)
      for (const char* pattern : {"mic{}_l", "mic{}_r", "peak_mic{}_l", "peak_mic{}_r", "rms_mic{}_l", "rms_mic{}_r"})
        storage[i++] = fmt::format(fmt::runtime(pattern), slot);
    std::array<const char*, kCount> out{};
    for (std::size_t j = 0; j < kCount; ++j) out[j] = storage[j].c_str();
    return out;
  }();
  return names;
}

// The 66 keys appended in order into room made once: this goes out 30 times a second,
// and the record writer's look for an earlier copy of each key cost more than the values.
support::Json MeterSample::to_json() const {
  support::Json out = support::Json::object();
  auto& fields = out.get_ref<support::Json::object_t&>();
  fields.reserve(kCount);
  const auto& k = keys();
  for (std::size_t i = 0; i < kCount; ++i) fields.emplace_back(k[i], support::write_json(values[i]));
  return out;
}

}  // namespace app_lib::audio
