// Test access to the engine's shared parts, which no command may touch: the decks,
// the mixer controls, the cart wall's voices, the render callback's outlets and the processing
// chains as the renderer holds them, the database slot, the recorder's configuration. It
// reads them through the seams and the engine's test parts, so it includes no subsystem
// header beyond those of what it hands out.
//
//   EngineProbe probe(*engine);
//   probe.deck_a->load_buffer(tone);  probe.deck_a->play();
//   probe.graph->set_crossfader(2.0f, 1);
//   probe.attach_database(db);
//
// Thread contract: as the parts themselves (see their headers); the probe only copies
// the shared pointers and forwards to the subsystems.
#pragma once

#include <memory>
#include <optional>

#include "app/broadcast_control.h"
#include "app/deck_mixer.h"
#include "app/engine.h"
#include "app/engine_storage.h"
#include "app/live_inputs.h"
#include "support/background_worker.h"

namespace app_lib::app {

class EngineProbe {
 public:
  explicit EngineProbe(AudioEngine& engine) : EngineProbe(engine, engine.seams().mixer->render_links()) {}

  const std::shared_ptr<audio::DeckControl> deck_a;
  const std::shared_ptr<audio::DeckControl> deck_b;
  const std::shared_ptr<audio::GraphSlot> graph;
  const std::shared_ptr<std::atomic<bool>> monitor_muted;
  const std::shared_ptr<std::atomic<bool>> broadcast_running;
  const std::shared_ptr<audio::TapSlot> broadcast_tap;
  const std::shared_ptr<audio::RecorderInput> recorder_input;
  const audio::Counter tap_warning;
  const audio::Counter oversized_blocks;
  const audio::dsp::ChainSet chains;
  const std::shared_ptr<audio::PadVoices> pad_voices;
  const audio::InputLinks inputs;

  std::shared_ptr<audio::TalkbackControl> talkback() const { return engine_.seams().inputs->talkback(); }
  std::uint32_t sample_rate() const { return engine_.seams().mixer->sample_rate(); }
  std::optional<OutputConfig> output_config() const { return engine_.seams().mixer->output_config(); }
  std::optional<broadcast::ComplianceLoggerConfig> compliance_config() const {
    return engine_.seams().broadcast->compliance_config();
  }
  // Waits until the background worker has run everything posted so far (a superseded
  // load included, which ends early).
  void wait_worker_idle() { engine_.test_parts().worker.wait_idle(); }
  // Puts a database into the slot (or takes it out) without the rest of the wiring.
  void attach_database(std::shared_ptr<db::VelkoDb> db) { engine_.test_parts().storage.set_database(std::move(db)); }
  // One run of the reporter's steps after deck states and meters (playlists, now playing,
  // and on every 30th tick the due calendar blocks), on the caller's thread.
  void reporter_tick(std::uint64_t tick) { engine_.test_parts().reporter_tick(tick); }

 private:
  EngineProbe(AudioEngine& engine, const audio::RenderLinks& l)
      : deck_a(l.deck_a),
        deck_b(l.deck_b),
        graph(l.graph),
        monitor_muted(l.monitor_muted),
        broadcast_running(l.broadcast_running),
        broadcast_tap(l.broadcast_tap),
        recorder_input(l.recorder_input),
        tap_warning(l.tap_warning),
        oversized_blocks(l.oversized_blocks),
        chains(l.chains),
        pad_voices(l.pads),
        inputs(l.inputs),
        engine_(engine) {}

  AudioEngine& engine_;
};

}  // namespace app_lib::app

namespace velko_test {

inline app_lib::app::EngineProbe probe(app_lib::app::AudioEngine& engine) {
  return app_lib::app::EngineProbe(engine);
}
inline app_lib::app::EngineProbe probe(const std::shared_ptr<app_lib::app::AudioEngine>& engine) {
  return app_lib::app::EngineProbe(*engine);
}

}  // namespace velko_test
