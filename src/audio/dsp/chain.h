// A processing chain: effects in processing order, the rate and channel count they
// were prepared for, and an enabled flag (a disabled chain passes audio through
// untouched and keeps its effects).
//
//   auto slot = std::make_shared<ChainSlot>();           // the chain and its lock, shared
//   { std::lock_guard l(slot->mutex); slot->value.init(48000, 2); }   // command thread
//   { std::lock_guard l(slot->mutex); auto problems = slot->value.load_config(config, registry); }
//   process_if_free(*slot, block);                       // render callback: try-lock, or pass through
//
// Invariant: while sample_rate() is not 0, every effect in the chain has been
// initialised with a rate and channel count (add() and load_config() see to it).
// Thread contract: a DSPChain is used under its slot's lock. Command threads lock it
// for one operation; the render callback only try-locks it (process_if_free) and
// lets the block pass unprocessed when it is busy. Only process() is real-time safe.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/dsp/config.h"
#include "audio/dsp/processor.h"
#include "audio/dsp/registry.h"
#include "audio/guarded.h"
#include "audio/rt_lock.h"

namespace app_lib::audio::dsp {

// The effects of a chain as the snapshot commands show them: (name, params()).
using ChainSnapshot = std::vector<std::pair<std::string, ParamList>>;

class DSPChain {
 public:
  std::size_t size() const { return processors_.size(); }
  bool empty() const { return processors_.empty(); }
  std::uint32_t sample_rate() const { return sample_rate_; }
  std::uint8_t channels() const { return channels_; }
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }

  // Stores the rate and channel count and initialises every effect with them.
  void init(std::uint32_t sample_rate, std::uint8_t channels);
  // Drops every effect; rate, channels and the flag stay.
  void clear() { processors_.clear(); }
  // Appends, initialised for the chain's rate and channels when it has a rate.
  void add(std::unique_ptr<DSPProcessor> processor);
  // Removes the effect at `index`; false (nothing changed) when there is none.
  bool remove(std::size_t index);
  // The effect at `from` moves to `to`, the ones between shift by one (A,B,C 0->2: B,C,A).
  bool move_to(std::size_t from, std::size_t to);
  // The effects at `a` and `b` trade places (A,B,C 0<->2: C,B,A).
  bool swap(std::size_t a, std::size_t b);
  // "DSPChain: no processor at index {}", or the effect's own answer.
  std::expected<void, std::string> set_param(std::size_t index, std::string_view name, float value);

  // Replaces the effects with the config's; what could not be built or set is
  // answered as the records joined by "; ", and the chain keeps everything that was built.
  std::expected<void, std::string> load_config(const DspChainConfig& config, const DSPRegistry& registry);
  DspChainConfig to_config() const;
  ChainSnapshot snapshot() const;

  // Runs every effect over the block in order, when enabled and not empty. Real-time safe.
  void process(std::span<float> block) noexcept {
    if (!enabled_) return;
    for (auto& p : processors_) p->process(block);
  }

  const DSPProcessor& at(std::size_t index) const { return *processors_.at(index); }

 private:
  std::vector<std::unique_ptr<DSPProcessor>> processors_;
  std::uint32_t sample_rate_ = 0;  // 0 until the first output stream opens
  bool enabled_ = true;
  std::uint8_t channels_ = 0;
};

using ChainSlot = Guarded<DSPChain, RtLock>;

// The render callback's way in: processes the block when the chain is free, and
// otherwise lets it pass unprocessed. Never waits, allocates or enters the kernel.
inline void process_if_free(ChainSlot& slot, std::span<float> block) noexcept {
  std::unique_lock lock(slot.mutex, std::try_to_lock);
  if (lock.owns_lock()) slot.value.process(block);
}

}  // namespace app_lib::audio::dsp
