// The facade of the live inputs, pre-fade listen and talkback, and the stored slot
// configurations.
#include "app/engine.h"

namespace app_lib::app {

// Routes live-input, pre-fade listen, talkback and stored-slot calls to inputs_, and the segue
// preview to cue_, which plays on the same listen output. Running inputs are addressed by a
// numeric slot, but a stored configuration is deleted by a text key. This layer does not link the
// two: opening a mic saves no row from here, and deleting a row closes no mic from here.
std::expected<void, std::string> AudioEngine::open_mic(std::size_t slot, const std::optional<std::string>& name) {
  return inputs_.open_mic(slot, name);
}

void AudioEngine::close_mic(std::size_t slot) {
  inputs_.close_mic(slot);
}

void AudioEngine::set_mic_gain(std::size_t slot, float value) {
  inputs_.set_mic_gain(slot, value);
}

void AudioEngine::set_mic_mute(std::size_t slot, bool muted) {
  inputs_.set_mic_mute(slot, muted);
}

void AudioEngine::set_mic_monitor(std::size_t slot, bool enabled) {
  inputs_.set_mic_monitor(slot, enabled);
}

std::vector<db::DbMicSlotConfig> AudioEngine::list_mic_slots() {
  return inputs_.list_mic_slots();
}

std::expected<void, std::string> AudioEngine::save_mic_slot(const db::DbMicSlotConfig& slot) {
  return inputs_.save_mic_slot(slot);
}

std::expected<void, std::string> AudioEngine::delete_mic_slot(std::string_view slot_key) {
  return inputs_.delete_mic_slot(slot_key);
}

std::expected<void, std::string> AudioEngine::select_pfl_device(std::string_view name) {
  return inputs_.select_pfl_device(name);
}

void AudioEngine::set_pfl_volume(float value) {
  inputs_.set_pfl_volume(value);
}

void AudioEngine::set_pfl_split_cue(bool enabled) {
  inputs_.set_pfl_split_cue(enabled);
}

void AudioEngine::set_pfl(support::Deck deck, bool enabled) {
  inputs_.set_pfl(deck, enabled);
}

// Each side is a path followed by seconds. The compiler catches a path exchanged with a number,
// but not the two paths or the two times exchanged with each other.
std::expected<void, std::string> AudioEngine::preview_segue_on_pfl(const std::string& outgoing_path,
                                                                   double outgoing_start_secs,
                                                                   const std::string& incoming_path,
                                                                   double incoming_delay_secs) {
  return cue_.preview_segue(outgoing_path, outgoing_start_secs, incoming_path, incoming_delay_secs);
}

// Goes to the cue player only; the per-deck listen switches set through set_pfl are not touched
// from here.
void AudioEngine::stop_pfl_preview() {
  cue_.stop();
}

// Opening passes only the device name. Activating and setting the gain are calls of their own,
// which this one does not make.
std::expected<void, std::string> AudioEngine::open_talkback(std::string_view name) {
  return inputs_.open_talkback(name);
}

void AudioEngine::close_talkback() {
  inputs_.close_talkback();
}

void AudioEngine::set_talkback_active(bool active) {
  inputs_.set_talkback_active(active);
}

void AudioEngine::set_talkback_gain(float value) {
  inputs_.set_talkback_gain(value);
}

}  // namespace app_lib::app
