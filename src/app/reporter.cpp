/*
 * Runs one named thread that sleeps, publishes deck states and meters through their gates, logs
 * the audio side's notices, frees what it released and then calls the tick hook. The gates, the
 * notices and the tick number live on that thread's stack, so a restart begins with fresh ones.
 * Start and stop share a mutex, and a joinable thread is the sign that the reporter runs.
 */
#include "app/reporter.h"

#include <chrono>

#include <fmt/format.h>

#include "app/realtime_notices.h"
#include "app/reporter_rules.h"
#include "support/log.h"
#include "support/named_thread.h"
#include "support/stop_wait.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
// The pause between ticks, not their period: the work of each tick comes on top of it.
constexpr auto kTickSleep = std::chrono::milliseconds(33);

// Indexes of the 22 peak values (decks, master, input slots) among the 66 meters.
std::vector<std::size_t> peak_indexes() {
  // The positions are looked up by key name, so they follow the order of the meter keys.
  std::vector<std::size_t> out;
  const auto& keys = audio::MeterSample::keys();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (std::string_view(keys[i]).starts_with("peak_")) out.push_back(i);
  return out;
}

void run_reporter(const std::shared_ptr<AppHandleSlot>& app_handle, const MixerShares& s,
                  const Reporter::TickHook& on_tick, const std::stop_token& stop) {
  const std::vector<std::size_t> peaks = peak_indexes();
  DeckStateGate gate_a, gate_b;
  MeterGate meter_gate;
  std::vector<float> peak_values(peaks.size());
  RealtimeNotices notices(s.tap_warning, s.oversized_blocks);
  std::uint64_t tick = 0;
  support::StopPause pause(stop);
  // The loop ends as soon as the pause reports a stop, and the first tick comes only after one
  // full pause.
  while (!pause.sleep(kTickSleep)) {
    for (auto [deck, name, gate] : {std::tuple{s.deck_a.get(), support::Deck::A, &gate_a},
                                    std::tuple{s.deck_b.get(), support::Deck::B, &gate_b}}) {
      audio::DeckStateEvent event = deck->state_event(name);
      if (gate->should_emit(event.state, event.track_path))
        emit_built_to(*app_handle, "deck-state-changed", [&] { return event.to_json(); });
    }

    // One copy serves both the gate and the event, so the level judged is the level sent.
    audio::MeterSample meters = s.meters->copy();
    for (std::size_t i = 0; i < peaks.size(); ++i) peak_values[i] = meters.values[peaks[i]];
    if (meter_gate.should_emit(meter_level(peak_values)))
      emit_built_to(*app_handle, "meter-update", [&] { return meters.to_json(); });

    notices.log_pending();
    // What the render callback let go of is freed here, never on its own thread.
    s.deck_a->reclaim();
    s.deck_b->reclaim();
    // The pads are optional among the shares; the decks are used without a test and must be
    // present.
    if (s.pads) s.pads->reclaim();
    ++tick;
    if (on_tick) on_tick(tick);
  }
}

}  // namespace

Reporter::~Reporter() {
  stop();
}

std::expected<void, std::string> Reporter::start(const std::shared_ptr<AppHandleSlot>& app_handle, MixerShares shares,
                                                 TickHook on_tick) {
  std::lock_guard lock(mutex_);
  // After stop() the joined thread is no longer joinable, so a new start gets past this point.
  if (thread_.joinable()) return {};
  // A stop request cannot be withdrawn, so a restart with the old source would end at once.
  stop_ = std::stop_source();
  // The thread owns copies of all it uses and does not reach back into this object.
  auto started = support::spawn_named("velko-reporter",
                                      [app_handle, shares = std::move(shares), on_tick = std::move(on_tick),
                                       stop = stop_.get_token()] { run_reporter(app_handle, shares, on_tick, stop); });
  if (!started) {
    // Without the reporter the page never hears of the decks: a start-up failure, not a degraded mode.
    support::log_error(kLog, "[engine] Failed to spawn reporter thread: {}", started.error());
    return std::unexpected(fmt::format("Failed to spawn reporter thread: {}", started.error()));
  }
  thread_ = std::move(*started);
  return {};
}

void Reporter::stop() {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) return;
  // The request must precede the join, or the join would wait forever. The mutex is held
  // throughout, so the tick hook must not call start or stop.
  stop_.request_stop();
  thread_.join();
}

}  // namespace app_lib::app
