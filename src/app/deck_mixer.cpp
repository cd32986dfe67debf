// Mixer controls, meters, counters and the session state of the decks and mixer.
#include "app/deck_mixer.h"

#include "app/realtime_notices.h"

#include <fmt/format.h>

#include "app/engine_storage.h"
#include "app/on_air.h"
#include "audio/underflow_counts.h"
#include "support/json_record.h"
#include "support/json_text.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

// Carries mixer levels from control threads to the render side and reads back what rendering
// leaves behind. A level setter limits its value, writes it into the shared graph, marks the
// levels as known and then posts the session, which is read back from that graph, so the write has
// to come first. Meters and counters sit in parts shared with the renderers through render_links,
// and the metrics are loaded from them without a lock. Choosing the deck on air combines the play
// flags with the crossfader and also serves the metadata lookup.
float clamp01(float v) {
  return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

settings::DeckSessionState capture_deck(const audio::DeckControl& deck, float gain) {
  audio::DeckMeta meta = deck.meta_copy();
  std::uint64_t position = deck.position.load(std::memory_order_relaxed);
  settings::DeckSessionState s;
  if (!meta.track_path.empty()) s.track_path = meta.track_path;
  // The position counts sample frames, so 96000 at 48000 Hz is stored as 2.0 seconds; a deck
  // without a sample rate gives 0.0 instead of a division by zero.
  s.position_secs = meta.sample_rate ? static_cast<double>(position) / meta.sample_rate : 0.0;
  s.gain = gain;
  return s;
}

}  // namespace

std::string EngineError::text() const {
  switch (kind) {
    case Kind::NoOutputDevice:
      return "No output device available";
    case Kind::DeviceNotFound:
      return fmt::format("Device not found: {}", detail);
    case Kind::StreamBuild:
      return fmt::format("Failed to build output stream: {}", detail);
    case Kind::StreamPlay:
      return fmt::format("Failed to start output stream: {}", detail);
  }
  return {};
}

// The {:?} format quotes and escapes the detail, so a device called Main comes out as
// DeviceNotFound("Main") and an empty detail stays visible as a pair of quotes.
std::string EngineError::debug() const {
  switch (kind) {
    case Kind::NoOutputDevice:
      return "NoOutputDevice";
    case Kind::DeviceNotFound:
      return fmt::format("DeviceNotFound({:?})", detail);
    case Kind::StreamBuild:
      return fmt::format("StreamBuild({:?})", detail);
    case Kind::StreamPlay:
      return fmt::format("StreamPlay({:?})", detail);
  }
  return {};
}

support::Json AudioPerformanceMetrics::to_json() const {
  // The JSON keys are written out apart from the member names, so a renamed member leaves the
  // output unchanged, while a new counter has to be added here to appear.
  return support::RecordWriter()
      .field("underrunCount", underrun_count)
      .field("overrunCount", overrun_count)
      .field("droppedBroadcastFrames", dropped_broadcast_frames)
      .field("maxCallbackTimeUs", max_callback_time_us)
      .field("lastCallbackTimeUs", last_callback_time_us)
      .field("activeSampleRate", active_sample_rate)
      .field("programUnderflows", program_underflows)
      .field("pflUnderflows", pfl_underflows)
      .field("secondDeviceUnderflows", second_device_underflows)
      .field("streamDroppedFrames", stream_dropped_frames)
      .field("streamUnderflows", stream_underflows)
      .field("streamSilentFrames", stream_silent_frames)
      .done();
}

DeckMixer::DeckMixer(std::shared_ptr<audio::AudioHost> host, ProgramTaps taps, audio::dsp::ChainSet chains,
                     audio::InputLinks inputs, std::shared_ptr<AppHandleSlot> events, const EngineStorage& storage,
                     support::BackgroundWorker& worker)
    : host_(std::move(host)),
      taps_(std::move(taps)),
      chains_(std::move(chains)),
      inputs_(std::move(inputs)),
      events_(std::move(events)),
      storage_(storage),
      worker_(worker) {}

DeckMixer::~DeckMixer() {
  // Members are destroyed in reverse order of declaration, which would drop the decks, graph and
  // meters before the stream; closing it first ends the callbacks while this object is still
  // whole.
  close_output();
}

audio::RenderLinks DeckMixer::render_links() const {
  // Values are matched by position, and neighbouring counters share one type, so two swapped
  // entries would still compile and count into the wrong place.
  return audio::RenderLinks{graph_,
                            deck_a_,
                            deck_b_,
                            meters_,
                            monitor_muted_,
                            taps_.broadcast_running,
                            taps_.broadcast_tap,
                            taps_.recorder_input,
                            taps_.tap_warning,
                            taps_.dropped_broadcast_frames,
                            last_callback_time_us_,
                            overrun_count_,
                            max_callback_time_us_,
                            oversized_blocks_,
                            on_air_,
                            chains_,
                            pad_voices_,
                            inputs_};
}

void DeckMixer::set_master_volume(float value) {
  // store_session reads the level back from the graph, so a request of 1.4 is kept and stored as
  // 1.0.
  graph_->set_master_gain(clamp01(value));
  levels_known_.store(true, std::memory_order_relaxed);
  store_session();
}

void DeckMixer::set_deck_volume(support::Deck deck, float value) {
  graph_->set_deck_gain(deck, clamp01(value));
  levels_known_.store(true, std::memory_order_relaxed);
  store_session();
}

void DeckMixer::set_crossfader(float position, std::uint8_t curve) {
  graph_->set_crossfader(clamp01(position), curve);
  levels_known_.store(true, std::memory_order_relaxed);
  store_session();
}

void DeckMixer::set_mon_enabled(bool enabled) {
  // The flag holds the opposite of the argument and starts out true, so the monitor stays muted
  // until first enabled. It is no part of the captured session.
  monitor_muted_->store(!enabled, std::memory_order_relaxed);
}

bool DeckMixer::monitor_muted() const {
  return monitor_muted_->load(std::memory_order_relaxed);
}

void DeckMixer::log_tap_warning() {
  // The qualified name reaches the free function, which the member of the same name would
  // otherwise hide.
  app::log_tap_warning(taps_.tap_warning);
}

audio::MeterSample DeckMixer::meter_snapshot() const {
  return meters_->copy();
}

AudioPerformanceMetrics DeckMixer::performance_metrics() const {
  const auto& underflows = audio::OutputUnderflows::process();
  // These values fill the first nine members by position; the three stream totals start at zero
  // and grow in the loop below. Each counter is loaded on its own, so the result is not a snapshot
  // of one instant.
  AudioPerformanceMetrics m{underrun_count_->load(std::memory_order_relaxed),
                            overrun_count_->load(std::memory_order_relaxed),
                            taps_.dropped_broadcast_frames->load(std::memory_order_relaxed),
                            max_callback_time_us_->load(std::memory_order_relaxed),
                            last_callback_time_us_->load(std::memory_order_relaxed),
                            sample_rate_->load(std::memory_order_relaxed),
                            underflows.programme->load(std::memory_order_relaxed),
                            underflows.pfl->load(std::memory_order_relaxed),
                            underflows.second_device->load(std::memory_order_relaxed)};
  for (const auto& slot : inputs_.slots) {
    if (!slot) continue;
    m.stream_dropped_frames += slot->stream_counts.dropped_frames.load(std::memory_order_relaxed);
    m.stream_underflows += slot->stream_counts.underflows.load(std::memory_order_relaxed);
    m.stream_silent_frames += slot->stream_counts.silent_frames.load(std::memory_order_relaxed);
  }
  return m;
}

settings::SessionState DeckMixer::capture_session_state() const {
  // One copy of the graph supplies the gains and the crossfader together; each deck's position is
  // read afterwards and may be slightly newer.
  const audio::GraphControl g = graph_->load();
  settings::SessionState s;
  s.deck_a = capture_deck(*deck_a_, g.deck_a_gain);
  s.deck_b = capture_deck(*deck_b_, g.deck_b_gain);
  s.crossfader_pos = g.crossfader;
  s.crossfader_curve = g.crossfader_curve;
  s.master_gain = g.master_gain;
  return s;
}

void DeckMixer::restore_levels(const settings::SessionState& session) {
  // Unlike the setters, this neither clamps nor posts the values, and it leaves tracks and
  // positions alone.
  graph_->store(audio::GraphControl{session.master_gain, session.deck_a.gain, session.deck_b.gain,
                                    session.crossfader_pos, session.crossfader_curve});
  levels_known_.store(true, std::memory_order_relaxed);
}

void DeckMixer::store_session() const {
  if (!storage_.data_dir()) return;
  std::string text = support::dump_json_text(capture_session_state().to_json());
  // Posting never waits for the database; the writer keeps the latest text per key.
  storage_.post_setting(std::string(settings::kSessionStateKey), std::move(text));
}

std::optional<settings::SessionState> DeckMixer::session_levels() const {
  // Keeps the graph's starting levels from being taken for a session's before any were set.
  if (!levels_known_.load(std::memory_order_relaxed)) return std::nullopt;
  return capture_session_state();
}

std::optional<audio::DeckMeta> DeckMixer::on_air_meta() const {
  auto on = on_air();
  if (!on) return std::nullopt;
  return std::move(on->second);
}

std::optional<std::pair<support::Deck, audio::DeckMeta>> DeckMixer::on_air() const {
  const bool a = deck_a_->playing.load(), b = deck_b_->playing.load();
  float crossfader = 0.0f;  // decides only while both play
  // With one deck playing, the graph is not consulted and the 0.0 has no say in the choice.
  if (a && b) crossfader = graph_->load().crossfader;
  switch (choose_on_air(a, b, crossfader)) {
    case OnAirDeck::A:
      return std::pair{support::Deck::A, deck_a_->meta_copy()};
    case OnAirDeck::B:
      return std::pair{support::Deck::B, deck_b_->meta_copy()};
    case OnAirDeck::None:
      break;
  }
  return std::nullopt;
}

}  // namespace app_lib::app
