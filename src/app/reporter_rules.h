// The decisions the reporter thread makes on every tick, kept apart from the
// thread so that they can be tested without one.
//
//   if (meter_gate.should_emit(peak_level)) app.emit("meter-update", values);
//
// Thread contract: plain values; each gate belongs to the one reporter thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace app_lib::app {

inline constexpr float kMeterSilence = 0.001f;

// The largest of 0 and the given peaks, NaN values ignored.
float meter_level(std::span<const float> peaks);

// Sends the first silent meter update after sound (so the page sees the
// meters fall) and none of the silent ones after it; nothing before any sound.
class MeterGate {
 public:
  bool should_emit(float level) {
    bool silent = level < kMeterSilence;
    if (silent && silent_) return false;
    silent_ = silent;
    return true;
  }

 private:
  bool silent_ = true;
};

// A playing deck is reported on every tick (its time moves); an idle one
// only when its state text or its track changes.
class DeckStateGate {
 public:
  bool should_emit(const std::string& state, const std::string& path) {
    std::string key = state + "|" + path;
    if (state != "playing" && key == last_key_) return false;
    last_key_ = std::move(key);
    return true;
  }

 private:
  std::string last_key_;
};

inline constexpr std::uint64_t kScheduleEveryTicks = 30;

}  // namespace app_lib::app
