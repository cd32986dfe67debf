// The facade's devices, mixer and decks: forwarded to the decks-and-mixer subsystem.
#include "app/engine.h"

namespace app_lib::app {

// Hands device, mixer, meter and deck calls to mixer_, which holds their state. Volumes,
// crossfader positions and seek times go through as given, with no clamping at this layer. The two
// calls that open or select an output answer with an EngineError, while the deck transport calls
// return nothing, so a caller that needs to know the outcome has to ask deck_state.
std::vector<audio::AudioDeviceInfo> AudioEngine::list_audio_devices() {
  return mixer_.list_audio_devices();
}
std::vector<audio::AudioDeviceInfo> AudioEngine::list_input_devices() {
  return mixer_.list_input_devices();
}

std::expected<void, EngineError> AudioEngine::open_output_device(const audio::AudioDevice& device) {
  return mixer_.open_output_device(device);
}

std::expected<void, EngineError> AudioEngine::select_output_device(std::string_view name) {
  return mixer_.select_output_device(name);
}

void AudioEngine::set_master_volume(float value) {
  mixer_.set_master_volume(value);
}

void AudioEngine::set_deck_volume(support::Deck deck, float value) {
  mixer_.set_deck_volume(deck, value);
}

void AudioEngine::set_crossfader(float position, std::uint8_t curve) {
  mixer_.set_crossfader(position, curve);
}

void AudioEngine::set_mon_enabled(bool enabled) {
  mixer_.set_mon_enabled(enabled);
}
audio::MeterSample AudioEngine::meter_snapshot() {
  return mixer_.meter_snapshot();
}
// Const, unlike meter_snapshot, so code that holds a const engine can read these metrics but not
// the meters.
AudioPerformanceMetrics AudioEngine::performance_metrics() const {
  return mixer_.performance_metrics();
}
void AudioEngine::log_tap_warning() {
  mixer_.log_tap_warning();
}

// Auto-play and start position travel with the load. An empty start_secs is not the same as 0.0:
// the optional reaches the mixer unchanged, which can tell "no start given" from "start at zero".
void AudioEngine::load_track(support::Deck deck, std::string path, bool auto_play, std::optional<double> start_secs) {
  mixer_.load_track(deck, std::move(path), auto_play, start_secs);
}

void AudioEngine::play_deck(support::Deck deck) {
  mixer_.play_deck(deck);
}
void AudioEngine::pause_deck(support::Deck deck) {
  mixer_.pause_deck(deck);
}
void AudioEngine::stop_deck(support::Deck deck) {
  mixer_.stop_deck(deck);
}
void AudioEngine::unload_deck(support::Deck deck) {
  mixer_.unload_deck(deck);
}
void AudioEngine::seek_deck(support::Deck deck, double position_secs) {
  mixer_.seek_deck(deck, position_secs);
}
// Answers by value as of the call; after a later pause or seek, ask again.
audio::DeckStateEvent AudioEngine::deck_state(support::Deck deck) const {
  return mixer_.deck_state(deck);
}

}  // namespace app_lib::app
