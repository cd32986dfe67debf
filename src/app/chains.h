// Processing chains: the effect registry, the master chain and the eight input-slot
// chains, their edits, the built-in presets, and the stored form of each chain
// (settings "dsp_master" and "dsp_mic_0" .. "dsp_mic_7").
//
//   ProcessingChains chains(storage, [&] { return mixer.sample_rate(); });
//   DeckMixer mixer(host, taps, chains.chains(), ...);    // renderers and stream openings
//   chains.add_dsp_processor("limiter");                  // edit, then store the chain
//   chains.load_mic_dsp_preset(2, "music_dj");            // slot "mic3", prepared for the engine rate
//   chains.restore(*db, 48000, 2);                         // start-up
//   chains.write_all(*db);                                 // the close-request flush
//
// Every edit that changes a chain is followed by a save: the chain's compact JSON is
// posted to the engine's ordered settings writer, so the caller never waits for the
// database and the stored value is always the latest edit. Nothing is stored while no
// database is open. A slot's bypass is stored with its chain and restored with it; the
// master's enabled flag is not stored (every start has it on).
//
// Thread contract: any non-real-time thread. Each chain is a store of its own
// (audio/dsp/chain_store.h): an edit changes the command copy under the store's mutex
// and publishes a prepared copy to the render callback, which never waits for an edit
// and never runs a half-made chain; no operation holds two chains.
// The registry is built once and only read. Saves are ordered by their own mutex,
// taken before a chain's lock and released after the post (the settings writer and
// the database slot come after it); the flush takes the database slot, then each chain.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "app/engine_storage.h"
#include "audio/dsp/chain_set.h"
#include "audio/dsp/registry.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::app {

class ProcessingChains {
 public:
  // `engine_rate` answers the rate of the running output stream, which a slot's new
  // effects are prepared for while the chain has no rate yet.
  ProcessingChains(EngineStorage& storage, std::function<std::uint32_t()> engine_rate)
      : storage_(storage), engine_rate_(std::move(engine_rate)) {}

  // The shared chains, for renderers and stream openings.
  const audio::dsp::ChainSet& chains() const { return chains_; }
  const audio::dsp::DSPRegistry& registry() const { return registry_; }

  // ---- master chain ----
  // "DSP effect '{}' not found in registry" for an unknown id.
  std::expected<void, std::string> add_dsp_processor(std::string_view id);
  std::expected<void, std::string> dsp_set_param(std::size_t index, std::string_view key, float value);
  // The effect travels from `from` to `to` (a shift); out-of-range indexes change and store nothing.
  void dsp_move_processor(std::size_t from, std::size_t to);
  // Stored also when nothing was at `index`.
  void dsp_remove_processor(std::size_t index);
  // Replaces the chain; answers the empty text or the joined load records (the partly
  // built chain stays). Stores nothing: the next save or the flush does.
  std::expected<std::string, std::string> load_dsp_config(std::string_view json);
  // The chain as pretty JSON (an export; nothing is stored).
  std::expected<std::string, std::string> save_dsp_config();
  void set_dsp_enabled(bool enabled);
  bool dsp_enabled() const;
  audio::dsp::ChainSnapshot dsp_snapshot() const;
  void save_dsp_master_debounced();

  // ---- input-slot chains (slot 0 to 7 is "mic1" to "mic8") ----
  // "Unknown DSP processor: {}" for an unknown id. The effect is prepared for the
  // engine rate first, so it is ready even while the chain has no rate yet.
  std::expected<void, std::string> add_mic_dsp_processor(std::size_t slot, std::string_view id);
  std::expected<void, std::string> mic_dsp_set_param(std::size_t slot, std::size_t index, std::string_view key,
                                                     float value);
  // The effects at `from` and `to` trade places; out-of-range indexes change and store nothing.
  void mic_dsp_move_processor(std::size_t slot, std::size_t from, std::size_t to);
  void mic_dsp_remove_processor(std::size_t slot, std::size_t index);
  // "Unknown preset: {}", "Preset JSON error: {}" or the joined load records; the chain
  // is then prepared for the engine rate, in stereo.
  std::expected<void, std::string> load_mic_dsp_preset(std::size_t slot, std::string_view name);
  // Off bypasses the chain (the audio passes untouched) and keeps its effects, in
  // memory and stored; on switches it back.
  void set_mic_dsp_enabled(std::size_t slot, bool enabled);
  // Switched on and holding at least one effect.
  bool mic_dsp_enabled(std::size_t slot) const;
  audio::dsp::ChainSnapshot mic_dsp_snapshot(std::size_t slot) const;
  void save_dsp_mic_debounced(std::size_t slot);

  // ---- start-up and close ----
  // Loads each stored chain that reads (a partial load is logged and kept), then
  // prepares it for the engine rate (the master for `channels`, the slots in stereo).
  void restore(db::VelkoDb& db, std::uint32_t rate, std::uint16_t channels);
  // Writes all nine chains synchronously (the caller holds the database slot).
  // False when a chain could not be stored (each failure is logged).
  bool write_all(db::VelkoDb& db);

  static std::string slot_key(std::size_t slot);

 private:
  audio::dsp::ChainStore* slot_chain(std::size_t slot) const;
  // `with_bypass`: a slot's text, which carries its bypass while it is on.
  void save(audio::dsp::ChainStore& chain, std::string key, bool with_bypass);

  EngineStorage& storage_;
  std::function<std::uint32_t()> engine_rate_;
  const audio::dsp::DSPRegistry registry_ = audio::dsp::DSPRegistry::with_builtin_effects();
  audio::dsp::ChainSet chains_;
  std::mutex save_order_;  // keeps each key's posts in the order of the edits
};

}  // namespace app_lib::app
