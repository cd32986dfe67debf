#include "app/chains.h"

#include <algorithm>

#include <fmt/format.h>

#include "audio/dsp/presets.h"
#include "db/velko_db.h"
#include "support/json_record.h"
#include "support/log.h"

namespace app_lib::app {
namespace {

constexpr support::ModulePath kLog{__FILE__};
constexpr std::string_view kMasterKey = "dsp_master";

using audio::dsp::ChainSlot;
using audio::dsp::DspChainConfig;

std::unexpected<std::string> no_slot(std::size_t slot) {
  return std::unexpected(fmt::format("No input slot at index {}", slot));
}

}  // namespace

std::string ProcessingChains::slot_key(std::size_t slot) {
  return fmt::format("dsp_mic_{}", slot);
}

ChainSlot* ProcessingChains::slot_chain(std::size_t slot) const {
  return slot < chains_.slots.size() ? chains_.slots[slot].get() : nullptr;
}

void ProcessingChains::save(ChainSlot& chain, std::string key) {
  // Held from the snapshot to the post, so two saves of one key reach the writer in
  // the order their snapshots were taken.
  std::lock_guard order(save_order_);
  DspChainConfig config;
  {
    std::lock_guard lock(chain.mutex);
    config = chain.value.to_config();
  }
  storage_.post_setting(std::move(key), config.compact());
}

// ---- master chain --------------------------------------------------------------

std::expected<void, std::string> ProcessingChains::add_dsp_processor(std::string_view id) {
  auto processor = registry_.create(id);
  if (!processor) return std::unexpected(fmt::format("DSP effect '{}' not found in registry", id));
  {
    std::lock_guard lock(chains_.master->mutex);
    chains_.master->value.add(std::move(processor));
  }
  save_dsp_master_debounced();
  return {};
}

std::expected<void, std::string> ProcessingChains::dsp_set_param(std::size_t index, std::string_view key, float value) {
  std::expected<void, std::string> set;
  {
    std::lock_guard lock(chains_.master->mutex);
    set = chains_.master->value.set_param(index, key, value);
  }
  if (set) save_dsp_master_debounced();
  return set;
}

void ProcessingChains::dsp_move_processor(std::size_t from, std::size_t to) {
  bool moved = false;
  {
    std::lock_guard lock(chains_.master->mutex);
    moved = chains_.master->value.move_to(from, to);
  }
  if (moved) save_dsp_master_debounced();
}

void ProcessingChains::dsp_remove_processor(std::size_t index) {
  {
    std::lock_guard lock(chains_.master->mutex);
    chains_.master->value.remove(index);
  }
  save_dsp_master_debounced();
}

std::expected<std::string, std::string> ProcessingChains::load_dsp_config(std::string_view json) {
  auto config = DspChainConfig::from_json(json);
  if (!config) return std::unexpected(std::move(config.error()));
  std::lock_guard lock(chains_.master->mutex);
  auto loaded = chains_.master->value.load_config(*config, registry_);
  return loaded ? std::string() : std::move(loaded.error());
}

std::expected<std::string, std::string> ProcessingChains::save_dsp_config() {
  DspChainConfig config;
  {
    std::lock_guard lock(chains_.master->mutex);
    config = chains_.master->value.to_config();
  }
  return config.to_json();
}

void ProcessingChains::set_dsp_enabled(bool enabled) {
  {
    std::lock_guard lock(chains_.master->mutex);
    chains_.master->value.set_enabled(enabled);
  }
  save_dsp_master_debounced();
}

bool ProcessingChains::dsp_enabled() const {
  std::lock_guard lock(chains_.master->mutex);
  return chains_.master->value.enabled();
}

audio::dsp::ChainSnapshot ProcessingChains::dsp_snapshot() const {
  std::lock_guard lock(chains_.master->mutex);
  return chains_.master->value.snapshot();
}

void ProcessingChains::save_dsp_master_debounced() {
  save(*chains_.master, std::string(kMasterKey));
}

// ---- input-slot chains ------------------------------------------------------------

std::expected<void, std::string> ProcessingChains::add_mic_dsp_processor(std::size_t slot, std::string_view id,
                                                                         std::uint32_t engine_rate) {
  ChainSlot* chain = slot_chain(slot);
  if (!chain) return no_slot(slot);
  auto processor = registry_.create(id);
  if (!processor) return std::unexpected(fmt::format("Unknown DSP processor: {}", id));
  // Prepared for the engine first, so it is ready even while the chain has no rate yet.
  processor->init(engine_rate, audio::dsp::kSlotChannels);
  {
    std::lock_guard lock(chain->mutex);
    chain->value.add(std::move(processor));
  }
  save_dsp_mic_debounced(slot);
  return {};
}

std::expected<void, std::string> ProcessingChains::mic_dsp_set_param(std::size_t slot, std::size_t index,
                                                                     std::string_view key, float value) {
  ChainSlot* chain = slot_chain(slot);
  if (!chain) return no_slot(slot);
  std::expected<void, std::string> set;
  {
    std::lock_guard lock(chain->mutex);
    set = chain->value.set_param(index, key, value);
  }
  if (set) save_dsp_mic_debounced(slot);
  return set;
}

void ProcessingChains::mic_dsp_move_processor(std::size_t slot, std::size_t from, std::size_t to) {
  ChainSlot* chain = slot_chain(slot);
  if (!chain) return;
  bool moved = false;
  {
    std::lock_guard lock(chain->mutex);
    moved = chain->value.swap(from, to);
  }
  if (moved) save_dsp_mic_debounced(slot);
}

void ProcessingChains::mic_dsp_remove_processor(std::size_t slot, std::size_t index) {
  ChainSlot* chain = slot_chain(slot);
  if (!chain) return;
  {
    std::lock_guard lock(chain->mutex);
    chain->value.remove(index);
  }
  save_dsp_mic_debounced(slot);
}

std::expected<void, std::string> ProcessingChains::load_mic_dsp_preset(std::size_t slot, std::string_view name,
                                                                       std::uint32_t engine_rate) {
  ChainSlot* chain = slot_chain(slot);
  if (!chain) return no_slot(slot);
  auto text = audio::dsp::preset_text(name);
  if (!text) return std::unexpected(fmt::format("Unknown preset: {}", name));
  auto config = support::read_json_text<DspChainConfig>(*text);
  if (!config) return std::unexpected("Preset JSON error: " + config.error());
  {
    std::lock_guard lock(chain->mutex);
    if (auto loaded = chain->value.load_config(*config, registry_); !loaded) return loaded;
    chain->value.init(engine_rate, audio::dsp::kSlotChannels);
  }
  save_dsp_mic_debounced(slot);
  return {};
}

void ProcessingChains::set_mic_dsp_enabled(std::size_t slot, bool enabled) {
  ChainSlot* chain = slot_chain(slot);
  if (!chain) return;
  {
    std::lock_guard lock(chain->mutex);
    chain->value.set_enabled(enabled);
  }
  // The stored chain is the same as before; storing it again keeps the master's rule.
  save_dsp_mic_debounced(slot);
}

bool ProcessingChains::mic_dsp_enabled(std::size_t slot) const {
  ChainSlot* chain = slot_chain(slot);
  if (!chain) return false;
  std::lock_guard lock(chain->mutex);
  return chain->value.enabled() && !chain->value.empty();
}

audio::dsp::ChainSnapshot ProcessingChains::mic_dsp_snapshot(std::size_t slot) const {
  ChainSlot* chain = slot_chain(slot);
  if (!chain) return {};
  std::lock_guard lock(chain->mutex);
  return chain->value.snapshot();
}

void ProcessingChains::save_dsp_mic_debounced(std::size_t slot) {
  if (ChainSlot* chain = slot_chain(slot)) save(*chain, slot_key(slot));
}

// ---- start-up and close -------------------------------------------------------------

void ProcessingChains::restore(db::VelkoDb& db, std::uint32_t rate, std::uint16_t channels) {
  auto restore_one = [&](ChainSlot& chain, const std::string& key, std::uint16_t chain_channels, bool master) {
    auto text = db.get_setting(key);
    if (!text) return;
    auto config = DspChainConfig::from_json(*text);
    if (!config) return;  // unreadable: the chain stays as built
    std::lock_guard lock(chain.mutex);
    if (auto loaded = chain.value.load_config(*config, registry_); !loaded) {
      if (master)
        support::log_warn(kLog, "[restore] Master DSP chain (partial): {}", loaded.error());
      else
        support::log_warn(kLog, "[restore] Mic DSP {} (partial): {}", key, loaded.error());
    }
    chain.value.init(rate, static_cast<std::uint8_t>(std::min<std::uint16_t>(chain_channels, 255)));
    if (master)
      support::log_info(kLog, "[restore] Master DSP chain loaded");
    else
      support::log_info(kLog, "[restore] Mic DSP {} loaded", key);
  };
  restore_one(*chains_.master, std::string(kMasterKey), channels, true);
  for (std::size_t n = 0; n < chains_.slots.size(); ++n)
    restore_one(*chains_.slots[n], slot_key(n), audio::dsp::kSlotChannels, false);
}

bool ProcessingChains::write_all(db::VelkoDb& db) {
  bool held = true;
  auto write_one = [&](ChainSlot& chain, const std::string& key) {
    DspChainConfig config;
    {
      // The chain is released before the write, so the render callback is kept from
      // it only for the copy.
      std::lock_guard lock(chain.mutex);
      config = chain.value.to_config();
    }
    // The window is closing: a refused write can only be logged.
    auto saved = db.set_setting(key, config.compact());
    if (!saved) {
      support::log_error(kLog, "[flush] Saving {} failed: {}", key, saved.error());
      held = false;
    }
  };
  write_one(*chains_.master, std::string(kMasterKey));
  for (std::size_t n = 0; n < chains_.slots.size(); ++n) write_one(*chains_.slots[n], slot_key(n));
  return held;
}

}  // namespace app_lib::app
