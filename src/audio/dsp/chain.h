// A processing chain: effects in processing order, the rate and channel count they
// were prepared for, and an enabled flag (a disabled chain passes audio through
// untouched and keeps its effects).
//
//   DSPChain chain;                                  // a command copy (chain_store.h)
//   chain.init(48000, 2);
//   auto problems = chain.load_config(config, registry);
//   auto on_air = chain.prepared_copy();              // what the render callback runs
//   on_air->take_running_state(previous_on_air);      // the callback, at the switch
//   on_air->process(block);
//
// Invariant: while sample_rate() is not 0, every effect in the chain has been
// initialised with a rate and channel count (add() and load_config() see to it).
// Every effect keeps an id through moves and parameter edits, and its copies share
// it, so the chain that replaces another on air knows which effect each one was.
// Thread contract: a DSPChain is used by one thread at a time. Only process() and
// take_running_state() are real-time safe; everything else may allocate.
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
  void set_enabled(bool enabled) {
    enabled_ = enabled;
    ++revision_;
  }
  // Counts the changes (any effect, parameter, order, flag, rate), so a store can tell
  // whether an edit changed anything.
  std::uint64_t revision() const { return revision_; }

  // Stores the rate and channel count and initialises every effect with them.
  void init(std::uint32_t sample_rate, std::uint8_t channels);
  // Drops every effect; rate, channels and the flag stay.
  void clear();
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
  // An effect of the same type at the same place as before keeps that one's id (so on
  // air it continues from its running state); the others get new ids.
  std::expected<void, std::string> load_config(const DspChainConfig& config, const DSPRegistry& registry);
  DspChainConfig to_config() const;
  ChainSnapshot snapshot() const;

  // A copy of every effect (parameters, coefficients, state), the ids, rate, channels
  // and flag, made on a command thread for the render callback.
  std::unique_ptr<DSPChain> prepared_copy() const;
  // Real-time: each effect takes the running state of the effect with its id in
  // `previous`, when both chains run at the same rate and channel count.
  void take_running_state(const DSPChain& previous) noexcept;

  // Runs every effect over the block in order, when enabled and not empty. Real-time safe.
  void process(std::span<float> block) noexcept {
    if (!enabled_) return;
    for (auto& p : processors_) p->process(block);
  }

  const DSPProcessor& at(std::size_t index) const { return *processors_.at(index); }

 private:
  void push(std::unique_ptr<DSPProcessor> processor);

  std::vector<std::unique_ptr<DSPProcessor>> processors_;
  std::vector<std::uint64_t> ids_;  // beside processors_, one per effect
  std::uint64_t revision_ = 0;
  std::uint32_t sample_rate_ = 0;  // 0 until the first output stream opens
  bool enabled_ = true;
  std::uint8_t channels_ = 0;
};

}  // namespace app_lib::audio::dsp
