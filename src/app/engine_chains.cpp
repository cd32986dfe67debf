// The processing-chain operations of the engine facade.
#include "app/engine.h"
#include "db/velko_db.h"

namespace app_lib::app {

// Edits, snapshots and saves the master and input-slot effect chains by forwarding to chains_, and
// restores them from the database. The two groups mirror each other: master calls address a
// processor by index, and the mic calls put a slot before it. Edits and debounced saves are
// separate calls, and no edit here triggers a save itself. Only the restore does more than
// forward, joining the mixer's stream format with the storage's database.
std::expected<void, std::string> AudioEngine::add_dsp_processor(std::string_view id) {
  return chains_.add_dsp_processor(id);
}

// Processors are addressed by index, and moves and removals work on the same indexes, so a number
// held across either may name another processor.
std::expected<void, std::string> AudioEngine::dsp_set_param(std::size_t index, std::string_view key, float value) {
  return chains_.dsp_set_param(index, key, value);
}

void AudioEngine::dsp_move_processor(std::size_t from, std::size_t to) {
  chains_.dsp_move_processor(from, to);
}

void AudioEngine::dsp_remove_processor(std::size_t index) {
  chains_.dsp_remove_processor(index);
}

// Success and failure both carry a string, so check has_value() before using the text; the type
// alone does not tell them apart.
std::expected<std::string, std::string> AudioEngine::load_dsp_config(std::string_view json) {
  return chains_.load_dsp_config(json);
}

std::expected<std::string, std::string> AudioEngine::save_dsp_config() {
  return chains_.save_dsp_config();
}

void AudioEngine::set_dsp_enabled(bool enabled) {
  chains_.set_dsp_enabled(enabled);
}

bool AudioEngine::dsp_enabled() {
  return chains_.dsp_enabled();
}

audio::dsp::ChainSnapshot AudioEngine::dsp_snapshot() {
  return chains_.dsp_snapshot();
}

void AudioEngine::save_dsp_master_debounced() {
  chains_.save_dsp_master_debounced();
}

std::expected<void, std::string> AudioEngine::add_mic_dsp_processor(std::size_t slot, std::string_view id) {
  return chains_.add_mic_dsp_processor(slot, id);
}

std::expected<void, std::string> AudioEngine::mic_dsp_set_param(std::size_t slot, std::size_t index,
                                                                std::string_view key, float value) {
  return chains_.mic_dsp_set_param(slot, index, key, value);
}

void AudioEngine::mic_dsp_move_processor(std::size_t slot, std::size_t from, std::size_t to) {
  chains_.mic_dsp_move_processor(slot, from, to);
}

void AudioEngine::mic_dsp_remove_processor(std::size_t slot, std::size_t index) {
  chains_.mic_dsp_remove_processor(slot, index);
}

std::expected<void, std::string> AudioEngine::load_mic_dsp_preset(std::size_t slot, std::string_view name) {
  return chains_.load_mic_dsp_preset(slot, name);
}

void AudioEngine::set_mic_dsp_enabled(std::size_t slot, bool enabled) {
  chains_.set_mic_dsp_enabled(slot, enabled);
}

bool AudioEngine::mic_dsp_enabled(std::size_t slot) {
  return chains_.mic_dsp_enabled(slot);
}

audio::dsp::ChainSnapshot AudioEngine::mic_dsp_snapshot(std::size_t slot) {
  return chains_.mic_dsp_snapshot(slot);
}

void AudioEngine::save_dsp_mic_debounced(std::size_t slot) {
  chains_.save_dsp_mic_debounced(slot);
}

void AudioEngine::restore_chains() {
  // Rate and channels are read before the storage is entered, so no mixer call is made here from
  // inside the database callback.
  const std::uint32_t rate = mixer_.sample_rate();
  const auto config = mixer_.output_config();
  // Without an output configuration the chains are restored for two channels; a configuration with
  // one channel gives 1.
  const std::uint16_t channels = config ? config->channels : 2;
  storage_.with_db([&](db::VelkoDb* db) {
    // With no database the restore is skipped silently, and the chains stay as they were.
    if (db) chains_.restore(*db, rate, channels);
  });
}

}  // namespace app_lib::app
