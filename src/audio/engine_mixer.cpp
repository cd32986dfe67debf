// Mixer controls, meters and the performance counters of the engine.
#include "audio/engine.h"
#include "support/log.h"

namespace app_lib::audio {
namespace {
// Applies mixer settings to the shared graph and reads meters and counters back. Gains and the
// crossfader position are limited to 0..1 and written under the graph mutex, then a session save
// is requested once that lock is released. The monitor switch and counters are atomics and need no
// lock.
float clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }
}  // namespace

void AudioEngine::set_master_volume(float value) {
  {
    // The inner block must end before the save call, which captures the session under this same
    // mutex.
    std::lock_guard lock(graph->mutex);
    graph->value.master_gain = clamp01(value);
  }
  save_session_state_debounced();
}

void AudioEngine::set_deck_volume(std::string_view deck, float value) {
  {
    std::lock_guard lock(graph->mutex);
    (is_deck_b(deck) ? graph->value.deck_b_gain : graph->value.deck_a_gain) = clamp01(value);
  }
  save_session_state_debounced();
}

void AudioEngine::set_crossfader(float position, std::uint8_t curve) {
  {
    std::lock_guard lock(graph->mutex);
    graph->value.crossfader = clamp01(position);
    graph->value.crossfader_curve = curve;
  }
  save_session_state_debounced();
}

void AudioEngine::set_mon_enabled(bool enabled) { monitor_muted->store(!enabled, std::memory_order_relaxed); }

void AudioEngine::log_tap_warning() {
  // Reads and zeroes in one step, so drops counted meanwhile go into the next warning. After 3
  // drops this logs 3; a following call with none logs nothing.
  if (std::uint64_t n = tap_warning->exchange(0, std::memory_order_relaxed))
    support::log_warn("audio::engine", "[broadcast] tap queue full; dropped {} frame(s)", n);
}

MeterSample AudioEngine::meter_snapshot() { return meters->copy(); }

AudioPerformanceMetrics AudioEngine::performance_metrics() const {
  // The values are loaded one by one, so they may come from different callbacks and are not one
  // consistent moment.
  return {underrun_count->load(std::memory_order_relaxed),        overrun_count->load(std::memory_order_relaxed),
          dropped_broadcast_frames->load(std::memory_order_relaxed), max_callback_time_us->load(std::memory_order_relaxed),
          last_callback_time_us->load(std::memory_order_relaxed),  sample_rate->load(std::memory_order_relaxed)};
}

}  // namespace app_lib::audio
