/*
 * Edits, stores and restores the master effect chain and one chain for each input slot. Changes go
 * through the chain store's edit, and the editing methods then post a text snapshot to the
 * settings writer; load_dsp_config is the exception and posts nothing. At start-up restore reads
 * the texts back under the same keys, and at close write_all writes the chains straight to the
 * database. Slot methods look their chain up by index first, and an index past the end yields an
 * error, an empty answer or no action.
 */
#include "app/chains.h"

#include <algorithm>

#include <fmt/format.h>

#include "audio/dsp/presets.h"
#include "db/velko_db.h"
#include "support/json_record.h"
#include "support/json_text.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr std::string_view kMasterKey = "dsp_master";

using audio::dsp::ChainStore;
using audio::dsp::DSPChain;
using audio::dsp::DspChainConfig;

// A slot's stored text carries its bypass, beside the chain, only while it is on:
// {"chain":[...],"enabled":false}. The chain reader ignores the extra key.
constexpr std::string_view kEnabledKey = "enabled";

std::string stored_text(const DSPChain& chain, bool with_bypass) {
  support::Json value = chain.to_config().to_value();
  // Nothing is written for a chain that is switched on, since stored_enabled reads a missing key
  // as on.
  if (with_bypass && !chain.enabled()) value[std::string(kEnabledKey)] = false;
  return support::dump_json_text(value);
}

// False only for a stored bypass; any other text keeps the chain switched on.
bool stored_enabled(std::string_view text) {
  auto value = support::parse_json_text(text);
  if (!value || !value->is_object()) return true;
  auto it = value->find(std::string(kEnabledKey));
  // Only a JSON false counts: "enabled":0 or "enabled":"false" leaves the chain on.
  return it == value->end() || !it->is_boolean() || it->get<bool>();
}

std::unexpected<std::string> no_slot(std::size_t slot) {
  return std::unexpected(fmt::format("No input slot at index {}", slot));
}

}  // namespace

// The key holds the slot's position, so slot 0 is stored as "dsp_mic_0". Saving, restoring and
// closing must all build it here, or a stored chain would not be found again.
std::string ProcessingChains::slot_key(std::size_t slot) {
  return fmt::format("dsp_mic_{}", slot);
}

// Null for an index past the end, which each caller has to check.
ChainStore* ProcessingChains::slot_chain(std::size_t slot) const {
  return slot < chains_.slots.size() ? chains_.slots[slot].get() : nullptr;
}

void ProcessingChains::save(ChainStore& chain, std::string key, bool with_bypass) {
  // Held from the snapshot to the post, so two saves of one key reach the writer in
  // the order their snapshots were taken.
  std::lock_guard order(save_order_);
  auto text = chain.inspect([&](const DSPChain& c) { return stored_text(c, with_bypass); });
  storage_.post_setting(std::move(key), std::move(text));
}

// ---- master chain --------------------------------------------------------------

std::expected<void, std::string> ProcessingChains::add_dsp_processor(std::string_view id) {
  // Created before the chain is touched, so an unknown id changes nothing and the edit only has to
  // add a finished effect.
  auto processor = registry_.create(id);
  if (!processor) return std::unexpected(fmt::format("DSP effect '{}' not found in registry", id));
  chains_.master->edit([&](DSPChain& chain) { chain.add(std::move(processor)); });
  save_dsp_master_debounced();
  return {};
}

std::expected<void, std::string> ProcessingChains::dsp_set_param(std::size_t index, std::string_view key, float value) {
  auto set = chains_.master->edit([&](DSPChain& chain) { return chain.set_param(index, key, value); });
  // A refused parameter is not saved; the chain's own error goes back to the caller.
  if (set) save_dsp_master_debounced();
  return set;
}

void ProcessingChains::dsp_move_processor(std::size_t from, std::size_t to) {
  const bool moved = chains_.master->edit([&](DSPChain& chain) { return chain.move_to(from, to); });
  if (moved) save_dsp_master_debounced();
}

void ProcessingChains::dsp_remove_processor(std::size_t index) {
  // The result is not looked at: the chain is saved whether or not an effect was removed.
  chains_.master->edit([&](DSPChain& chain) { return chain.remove(index); });
  save_dsp_master_debounced();
}

// Errors come back in two ways. Text that cannot be parsed gives the error arm and leaves the
// chain alone, while a problem in building the effects is returned as the value; an empty value
// means that everything loaded.
std::expected<std::string, std::string> ProcessingChains::load_dsp_config(std::string_view json) {
  auto config = DspChainConfig::from_json(json);
  if (!config) return std::unexpected(std::move(config.error()));
  // The new effects are built and set on this thread; the callback gets them whole.
  auto loaded = chains_.master->edit([&](DSPChain& chain) { return chain.load_config(*config, registry_); });
  return loaded ? std::string() : std::move(loaded.error());
}

std::expected<std::string, std::string> ProcessingChains::save_dsp_config() {
  // Answers the text and stores nothing. Only the copy of the configuration is taken inside
  // inspect; the JSON is written from that copy afterwards.
  return chains_.master->inspect([](const DSPChain& chain) { return chain.to_config(); }).to_json();
}

void ProcessingChains::set_dsp_enabled(bool enabled) {
  chains_.master->edit([&](DSPChain& chain) { chain.set_enabled(enabled); });
  save_dsp_master_debounced();
}

bool ProcessingChains::dsp_enabled() const {
  return chains_.master->inspect([](const DSPChain& chain) { return chain.enabled(); });
}

audio::dsp::ChainSnapshot ProcessingChains::dsp_snapshot() const {
  return chains_.master->inspect([](const DSPChain& chain) { return chain.snapshot(); });
}

void ProcessingChains::save_dsp_master_debounced() {
  // Posts a snapshot on each call; no delay is added here. The false keeps the master's bypass out
  // of the text.
  save(*chains_.master, std::string(kMasterKey), false);
}

// ---- input-slot chains ------------------------------------------------------------

std::expected<void, std::string> ProcessingChains::add_mic_dsp_processor(std::size_t slot, std::string_view id) {
  ChainStore* chain = slot_chain(slot);
  if (!chain) return no_slot(slot);
  auto processor = registry_.create(id);
  if (!processor) return std::unexpected(fmt::format("Unknown DSP processor: {}", id));
  // Prepared for the engine first, so it is ready even while the chain has no rate yet.
  processor->init(engine_rate_(), audio::dsp::kSlotChannels);
  chain->edit([&](DSPChain& c) { c.add(std::move(processor)); });
  save_dsp_mic_debounced(slot);
  return {};
}

std::expected<void, std::string> ProcessingChains::mic_dsp_set_param(std::size_t slot, std::size_t index,
                                                                     std::string_view key, float value) {
  ChainStore* chain = slot_chain(slot);
  if (!chain) return no_slot(slot);
  auto set = chain->edit([&](DSPChain& c) { return c.set_param(index, key, value); });
  if (set) save_dsp_mic_debounced(slot);
  return set;
}

void ProcessingChains::mic_dsp_move_processor(std::size_t slot, std::size_t from, std::size_t to) {
  ChainStore* chain = slot_chain(slot);
  if (!chain) return;
  // Uses swap, where the master chain's move uses move_to; a change to one does not carry over to
  // the other.
  const bool moved = chain->edit([&](DSPChain& c) { return c.swap(from, to); });
  if (moved) save_dsp_mic_debounced(slot);
}

void ProcessingChains::mic_dsp_remove_processor(std::size_t slot, std::size_t index) {
  ChainStore* chain = slot_chain(slot);
  if (!chain) return;
  chain->edit([&](DSPChain& c) { return c.remove(index); });
  save_dsp_mic_debounced(slot);
}

std::expected<void, std::string> ProcessingChains::load_mic_dsp_preset(std::size_t slot, std::string_view name) {
  ChainStore* chain = slot_chain(slot);
  if (!chain) return no_slot(slot);
  auto text = audio::dsp::preset_text(name);
  if (!text) return std::unexpected(fmt::format("Unknown preset: {}", name));
  auto config = support::read_json_text<DspChainConfig>(*text);
  if (!config) return std::unexpected("Preset JSON error: " + config.error());
  // Loading and preparing share one edit, so the new effects are not seen in the chain before they
  // have the engine's rate. If loading fails, neither init nor the save below runs, and the stored
  // text stays as it was.
  auto loaded = chain->edit([&](DSPChain& c) -> std::expected<void, std::string> {
    if (auto built = c.load_config(*config, registry_); !built) return built;
    c.init(engine_rate_(), audio::dsp::kSlotChannels);
    return {};
  });
  if (!loaded) return loaded;
  save_dsp_mic_debounced(slot);
  return {};
}

void ProcessingChains::set_mic_dsp_enabled(std::size_t slot, bool enabled) {
  ChainStore* chain = slot_chain(slot);
  if (!chain) return;
  chain->edit([&](DSPChain& c) { c.set_enabled(enabled); });
  // The effects are stored as before, with the bypass beside them.
  save_dsp_mic_debounced(slot);
}

bool ProcessingChains::mic_dsp_enabled(std::size_t slot) const {
  ChainStore* chain = slot_chain(slot);
  if (!chain) return false;
  // A chain with no effects answers false even when its switch is on, unlike dsp_enabled, which
  // reports the switch alone.
  return chain->inspect([](const DSPChain& c) { return c.enabled() && !c.empty(); });
}

audio::dsp::ChainSnapshot ProcessingChains::mic_dsp_snapshot(std::size_t slot) const {
  // A missing slot answers a default snapshot, so the caller cannot tell it apart by an error.
  ChainStore* chain = slot_chain(slot);
  if (!chain) return {};
  return chain->inspect([](const DSPChain& c) { return c.snapshot(); });
}

void ProcessingChains::save_dsp_mic_debounced(std::size_t slot) {
  // An index past the end saves nothing. The true stores the slot's bypass beside its effects.
  if (ChainStore* chain = slot_chain(slot)) save(*chain, slot_key(slot), true);
}

// ---- start-up and close -------------------------------------------------------------

void ProcessingChains::restore(db::VelkoDb& db, std::uint32_t rate, std::uint16_t channels) {
  // Works on the database it is given and posts nothing, so restoring does not write the chains
  // back.
  auto restore_one = [&](ChainStore& chain, const std::string& key, std::uint16_t chain_channels, bool master) {
    auto text = db.get_setting(key);
    if (!text) return;
    auto config = DspChainConfig::from_json(*text);
    if (!config) return;  // unreadable: the chain stays as built
    // The bypass and init follow even when load_config reports an error, because a partial load
    // can leave effects in the chain that still need both. The error is handed out afterwards for
    // the log.
    auto loaded = chain.edit([&](DSPChain& c) {
      auto built = c.load_config(*config, registry_);
      // Only a slot's bypass is stored; the master starts switched on.
      if (!master) c.set_enabled(stored_enabled(*text));
      // Limited before the narrowing cast: 2 stays 2 and 300 becomes 255, whereas a bare cast
      // would turn 256 into 0.
      c.init(rate, static_cast<std::uint8_t>(std::min<std::uint16_t>(chain_channels, 255)));
      return built;
    });
    // A partial load is not a stop: the warning is logged and the "loaded" line follows it.
    if (!loaded) {
      if (master)
        support::log_warn(kLog, "[restore] Master DSP chain (partial): {}", loaded.error());
      else
        support::log_warn(kLog, "[restore] Mic DSP {} (partial): {}", key, loaded.error());
    }
    if (master)
      support::log_info(kLog, "[restore] Master DSP chain loaded");
    else
      support::log_info(kLog, "[restore] Mic DSP {} loaded", key);
  };
  // The master takes the caller's channel count, while the slots have a fixed one.
  restore_one(*chains_.master, std::string(kMasterKey), channels, true);
  for (std::size_t n = 0; n < chains_.slots.size(); ++n)
    restore_one(*chains_.slots[n], slot_key(n), audio::dsp::kSlotChannels, false);
}

// Writes directly instead of posting, so each result is known on return. A refusal does not end
// the round: if the master is refused and two slots are written, the slots are kept and the answer
// is false.
bool ProcessingChains::write_all(db::VelkoDb& db) {
  bool held = true;
  auto write_one = [&](ChainStore& chain, const std::string& key, bool with_bypass) {
    auto text = chain.inspect([&](const DSPChain& c) { return stored_text(c, with_bypass); });
    // The window is closing: a refused write can only be logged.
    auto saved = db.set_setting(key, text);
    if (!saved) {
      support::log_error(kLog, "[flush] Saving {} failed: {}", key, saved.error());
      held = false;
    }
  };
  write_one(*chains_.master, std::string(kMasterKey), false);
  for (std::size_t n = 0; n < chains_.slots.size(); ++n) write_one(*chains_.slots[n], slot_key(n), true);
  return held;
}

}  // namespace app_lib::app
