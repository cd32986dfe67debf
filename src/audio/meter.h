// Level meters: one `ChannelMeter` per channel (block peak, held peak with hold
// and release, RMS over a 300 ms window) and `MeterSample`, the 66 latest values
// the engine publishes.
//
//   ChannelMeter m(48000);
//   for (float x : block) m.feed(x);
//   m.close_block(frames);           // m.peak(), m.held_peak(), m.rms()
//   m.feed_silence(frames);          // a block of exact zeros: as feeding each one
//   ChannelMeter::feed_pair(l, r, left_run, right_run);   // as feeding each sample
//
// Thread contract: a ChannelMeter belongs to one thread (the render callback);
// feed and close_block are wait-free and never allocate. MeterSample is a plain
// value, shared behind the engine's meter mutex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/json_value.h"

namespace app_lib::audio {

class ChannelMeter {
 public:
  explicit ChannelMeter(std::uint32_t sample_rate);

  void feed(float x) {
    float a = x < 0 ? -x : x;
    if (a > block_peak_) block_peak_ = a;
    float s = x * x;
    sum_ += static_cast<double>(s - window_[write_index_]);
    window_[write_index_] = s;
    if (++write_index_ == window_.size()) write_index_ = 0;
    zero_run_ = s == 0.0f ? zero_run_ + 1 : 0;
  }
  // The same as feed() on each sample of `xl` into `left` and of `xr` into `right`
  // (runs of one length). The two meters' sums are independent chains worked side
  // by side, with the state in registers for the whole run.
  static void feed_pair(ChannelMeter& left, ChannelMeter& right, std::span<const float> xl, std::span<const float> xr);
  // The same as feeding `n` zeros. Once the whole window holds zeros a zero changes
  // nothing (the sum moves by 0 - 0, and where the ring starts is never seen), so an
  // idle input costs nothing per sample.
  void feed_silence(std::size_t n) {
    for (; n && zero_run_ < window_.size(); --n) feed(0.0f);
  }
  void close_block(std::size_t frames);

  float peak() const { return published_peak_; }
  float held_peak() const { return published_held_; }
  float rms() const { return published_rms_; }
  std::size_t window_length() const { return window_.size(); }
  std::int32_t hold_length() const { return hold_length_; }
  float release() const { return release_; }

 private:
  std::vector<float> window_;
  std::size_t write_index_ = 0;
  std::size_t zero_run_ = 0;  // zeros fed since the last square that was not zero
  double sum_ = 0;
  float block_peak_ = 0;
  float held_peak_ = 0;
  std::int32_t hold_counter_ = 0;
  std::int32_t hold_length_;
  float release_;
  float published_peak_ = 0, published_rms_ = 0, published_held_ = 0;
};

// The 66 values in key order: 18 of the graph (six block peaks, six held peaks,
// six RMS: deck A l/r, deck B l/r, master l/r), then six per input slot
// (left/right block peak, left/right held peak, left/right RMS).
struct MeterSample {
  static constexpr std::size_t kCount = 66;
  std::array<float, kCount> values{};

  static const std::array<const char*, kCount>& keys();
  support::Json to_json() const;  // the MeterUpdate payload
};

}  // namespace app_lib::audio
