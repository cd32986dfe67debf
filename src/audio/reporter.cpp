// The reporter thread: about 30 times a second it publishes deck state and
// meters, and picks the on-air deck. It never runs audio work itself.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "audio/engine.h"
#include "audio/reporter_rules.h"
#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::audio {
namespace {

constexpr std::string_view kTarget = "audio::reporter";
constexpr auto kTickSleep = std::chrono::milliseconds(33);

// Indexes of the 22 peak values (decks, master, input slots) among the 66 meters.
std::vector<std::size_t> peak_indexes() {
  std::vector<std::size_t> out;
  const auto& keys = MeterSample::keys();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (std::string_view(keys[i]).starts_with("peak_")) out.push_back(i);
  return out;
}

struct ReporterShares {
  std::shared_ptr<AppHandleSlot> app_handle;
  std::shared_ptr<DeckControl> deck_a;
  std::shared_ptr<DeckControl> deck_b;
  std::shared_ptr<Guarded<GraphControl>> graph;
  std::shared_ptr<Guarded<MeterSample>> meters;
};

void emit(AppHandleSlot& slot, std::string_view event, const support::Json& payload) {
  std::lock_guard lock(slot.mutex);
  if (slot.value) slot.value->emit(event, payload);
}

void run_reporter(ReporterShares s) {
  const std::vector<std::size_t> peaks = peak_indexes();
  DeckStateGate gate_a, gate_b;
  MeterGate meter_gate;
  std::vector<float> peak_values(peaks.size());
  std::uint64_t tick = 0;
  for (;;) {
    std::this_thread::sleep_for(kTickSleep);

    for (auto [deck, name, gate] : {std::tuple{s.deck_a.get(), "A", &gate_a}, std::tuple{s.deck_b.get(), "B", &gate_b}}) {
      DeckStateEvent event = deck->state_event(name);
      if (gate->should_emit(event.state, event.track_path)) emit(*s.app_handle, "deck-state-changed", event.to_json());
    }

    float crossfader;
    {
      std::lock_guard lock(s.graph->mutex);
      crossfader = s.graph->value.crossfader;
    }
    // The on-air deck is what the now-playing announcement names.
    [[maybe_unused]] OnAirDeck on_air = choose_on_air(s.deck_a->playing.load(), s.deck_b->playing.load(), crossfader);

    MeterSample meters = s.meters->copy();
    for (std::size_t i = 0; i < peaks.size(); ++i) peak_values[i] = meters.values[peaks[i]];
    if (meter_gate.should_emit(meter_level(peak_values))) emit(*s.app_handle, "meter-update", meters.to_json());

    ++tick;
  }
}

}  // namespace

void AudioEngine::spawn_reporter_thread() {
  ReporterShares shares{app_handle, deck_a, deck_b, graph, meters};
  auto started = support::spawn_named("velko-reporter", [shares] { run_reporter(shares); });
  if (!started) {
    // Without the reporter the page never hears of the decks: a start-up failure, not a degraded mode.
    support::log_error(kTarget, "[engine] Failed to spawn reporter thread: {}", started.error());
    std::fprintf(stderr, "Failed to spawn reporter thread: %s\n", started.error().c_str());
    std::exit(101);
  }
  started->detach();
}

}  // namespace app_lib::audio
