// Decks and mixer: the two decks, the mixer controls, the meters, the output device and
// its stream, and the counters the render callback leaves. Every stream it opens gets a
// fresh ProgramRenderer holding copies of the shared parts (RenderLinks), and sets the
// rate and channel count of the processing chains; the render callback never sees
// this object. Exactly one renderer renders at any time: a new stream plays silence
// until the one it replaces has stopped, and only then takes the renderer's seat, so
// no block reaches the air, the recorders or the speakers twice or without the master
// chain. Each change of a level stores the session (the mixer and the decks as
// they stand) through the engine's ordered settings writer.
//
//   DeckMixer mixer(host, taps, chains.chains(), inputs.links(), events.slot(), storage, worker);
//   mixer.open_default_output();                  // at engine creation
//   mixer.set_crossfader(0.3f, 1);
//   mixer.load_track(support::Deck::A, "/music/a.flac", true);   // decodes on deck A's worker lane
//
// Thread contract: every method may be called from any non-real-time thread. Each
// shared part has its own lock: the graph before a deck's metadata; the output stream
// is swapped under its own mutex and released outside it. Deck loads run on the deck's
// lane of the engine's worker (engine_worker.h) and hold only the deck and the handle
// slot. The most recent load or unload of a deck wins (load tickets), and it requests
// stop on the load before it, so a superseded decode ends at its next packet. Device
// changes (open, close) run one at a time under their own mutex. Storing
// the session only posts to the settings writer: it never waits for the database.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/engine_error.h"
#include "app/events.h"
#include "app/program_taps.h"
#include "app/settings.h"
#include "audio/audio_host.h"
#include "audio/deck.h"
#include "audio/device.h"
#include "audio/guarded.h"
#include "audio/meter.h"
#include "audio/render.h"
#include "support/background_worker.h"
#include "support/deck.h"

namespace app_lib::app {

struct AudioPerformanceMetrics {
  std::uint64_t underrun_count = 0;
  std::uint64_t overrun_count = 0;
  std::uint64_t dropped_broadcast_frames = 0;
  std::uint64_t max_callback_time_us = 0;
  std::uint64_t last_callback_time_us = 0;
  std::uint32_t active_sample_rate = 0;
  // The sound server's underflow notices of the output streams (audio/underflow_counts.h).
  std::uint64_t program_underflows = 0;
  std::uint64_t pfl_underflows = 0;
  std::uint64_t second_device_underflows = 0;
  // The network stream inputs' jitter buffers, all slots together (audio/stream_jitter.h).
  std::uint64_t stream_dropped_frames = 0;
  std::uint64_t stream_underflows = 0;
  std::uint64_t stream_silent_frames = 0;

  support::Json to_json() const;
};

// The stream configuration of the running program output.
struct OutputConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
};

// What the reporter thread reads each tick.
struct MixerShares {
  std::shared_ptr<audio::DeckControl> deck_a;
  std::shared_ptr<audio::DeckControl> deck_b;
  std::shared_ptr<audio::GraphSlot> graph;
  std::shared_ptr<audio::MeterSlot> meters;
  // The render callback's counts that a normal thread logs.
  audio::Counter tap_warning;
  audio::Counter oversized_blocks;
  // The cart wall's voices, whose replaced sounds the reporter frees.
  std::shared_ptr<audio::PadVoices> pads;
};

class EngineStorage;

class DeckMixer {
 public:
  // `storage` and `worker` outlive this object (the engine stops the worker first).
  DeckMixer(std::shared_ptr<audio::AudioHost> host, ProgramTaps taps, audio::dsp::ChainSet chains,
            audio::InputLinks inputs, std::shared_ptr<AppHandleSlot> events, const EngineStorage& storage,
            support::BackgroundWorker& worker);
  ~DeckMixer();
  DeckMixer(const DeckMixer&) = delete;
  DeckMixer& operator=(const DeckMixer&) = delete;

  // ---- devices and the output stream (deck_mixer_output.cpp) ----
  std::vector<audio::AudioDeviceInfo> list_audio_devices();  // outputs, then inputs
  std::vector<audio::AudioDeviceInfo> list_input_devices();
  std::expected<void, EngineError> open_default_output();
  // Builds and starts a stream on `device` (silent), stops the running one, and only
  // then lets the new one render; a failed build or start leaves the running one as it is.
  std::expected<void, EngineError> open_output_device(const audio::AudioDevice& device);
  // By exact name; "Device not found: {}" when no output device has it.
  std::expected<void, EngineError> select_output_device(std::string_view name);
  // Stops the stream, so no callback runs while the rest is released.
  void close_output();
  std::uint32_t sample_rate() const;
  std::optional<OutputConfig> output_config() const;

  // ---- mixer, meters, counters (deck_mixer.cpp) ----
  // Each level change also stores the session state (once a data folder is known).
  void set_master_volume(float value);
  void set_deck_volume(support::Deck deck, float value);
  void set_crossfader(float position, std::uint8_t curve);
  void set_mon_enabled(bool enabled);
  bool monitor_muted() const;
  audio::MeterSample meter_snapshot() const;
  AudioPerformanceMetrics performance_metrics() const;
  // Logs "[broadcast] tap queue full; dropped {} frame(s)" once for each warning the
  // render callback left (the 1st, 500th, ... drop of a stream); for a non-real-time thread.
  void log_tap_warning();
  // The mixer and deck state worth keeping across a restart, and its restore
  // (gains and crossfader exactly as stored).
  settings::SessionState capture_session_state() const;
  void restore_levels(const settings::SessionState& session);
  // The same capture, once the levels have been restored or set; nothing before.
  std::optional<settings::SessionState> session_levels() const;
  // The metadata of the deck on air: the only playing one; with both playing, A while
  // the crossfader is at or below 0.5. Nothing while neither plays.
  std::optional<audio::DeckMeta> on_air_meta() const;
  // The same with the deck.
  std::optional<std::pair<support::Deck, audio::DeckMeta>> on_air() const;

  // ---- decks (deck_mixer_decks.cpp) ----
  // Emits "loading" now, decodes on the deck's worker lane, then "paused"/"playing" or
  // "error". With `start_secs` above 0 the loaded deck is moved there (paused) and one
  // plain state event follows instead of "paused"/"playing". A load superseded by a
  // newer load or an unload of its deck stops decoding early and emits nothing more.
  // Answers the deck's load ticket for this load (the deck holds it while no newer
  // load or unload came).
  std::uint64_t load_track(support::Deck deck, std::string path, bool auto_play,
                           std::optional<double> start_secs = std::nullopt);
  // The transport: the operation, then a "deck-state-changed" event.
  void play_deck(support::Deck deck);
  void pause_deck(support::Deck deck);
  void stop_deck(support::Deck deck);
  void unload_deck(support::Deck deck);
  void seek_deck(support::Deck deck, double position_secs);
  // The deck as the reporter would report it now; no event.
  audio::DeckStateEvent deck_state(support::Deck deck) const;
  // A track already decoded goes on the deck and plays at once (a newer request than any
  // load still decoding for it), then one state event.
  void install_and_play(support::Deck deck, audio::DeckBuffer buffer);

  // ---- wiring of the other threads ----
  MixerShares shares() const {
    return {deck_a_, deck_b_, graph_, meters_, taps_.tap_warning, oversized_blocks_, pad_voices_};
  }
  // The parts every renderer of this engine holds.
  audio::RenderLinks render_links() const;
  // The cart wall's voices that every renderer mixes (the soundboard fills them).
  std::shared_ptr<audio::PadVoices> pad_voices() const { return pad_voices_; }

 private:
  std::shared_ptr<audio::DeckControl> deck_for(support::Deck deck) const {
    return deck == support::Deck::B ? deck_b_ : deck_a_;
  }
  void emit_state(support::Deck deck);
  // Posts the session state to the settings writer; nothing before a data folder is known.
  void store_session() const;
  // Requests stop on the deck's running or queued load; answers the source of the next one.
  std::stop_source supersede_load(support::Deck deck);

  std::shared_ptr<audio::AudioHost> host_;
  ProgramTaps taps_;
  audio::dsp::ChainSet chains_;
  audio::InputLinks inputs_;
  std::shared_ptr<AppHandleSlot> events_;
  const EngineStorage& storage_;
  std::mutex device_change_;  // one open or close at a time
  audio::Guarded<std::unique_ptr<audio::AudioStream>> output_stream_;
  // The seat of the renderer that renders (render.h); each stream's renderer gets the next.
  std::shared_ptr<std::atomic<std::uint64_t>> on_air_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::uint64_t last_seat_ = 0;  // behind device_change_
  mutable audio::Guarded<std::optional<OutputConfig>> output_config_;
  std::shared_ptr<audio::DeckControl> deck_a_ = audio::DeckControl::create();
  std::shared_ptr<audio::DeckControl> deck_b_ = audio::DeckControl::create();
  std::shared_ptr<audio::GraphSlot> graph_ = std::make_shared<audio::GraphSlot>();
  std::atomic<bool> levels_known_{false};  // restored or set since start
  std::shared_ptr<audio::MeterSlot> meters_ = std::make_shared<audio::MeterSlot>();
  std::shared_ptr<audio::PadVoices> pad_voices_ = std::make_shared<audio::PadVoices>();
  std::shared_ptr<std::atomic<std::uint32_t>> sample_rate_ = std::make_shared<std::atomic<std::uint32_t>>(48000);
  std::shared_ptr<std::atomic<bool>> monitor_muted_ = std::make_shared<std::atomic<bool>>(true);
  audio::Counter underrun_count_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  audio::Counter overrun_count_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  audio::Counter max_callback_time_us_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  audio::Counter last_callback_time_us_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  audio::Counter oversized_blocks_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  support::BackgroundWorker& worker_;
  std::mutex load_mutex_;                       // guards load_stops_
  std::array<std::stop_source, 2> load_stops_;  // the latest load of deck A, of deck B
};

// Emits "deck-state-changed" for `deck` through the handle in `slot` (nothing
// without one); `state` replaces the derived state when given, `error` says why a
// load failed.
void emit_deck_event(AppHandleSlot& slot, const audio::DeckControl& deck, support::Deck name,
                     std::optional<std::string_view> state = std::nullopt,
                     std::optional<std::string_view> error = std::nullopt);

}  // namespace app_lib::app
