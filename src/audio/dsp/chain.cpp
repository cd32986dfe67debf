/*
 * Edits a chain of effects held in two parallel vectors, the processors and their ids, which have
 * to change together. Each successful edit also raises revision_. load_config rebuilds the chain
 * through the registry and hands old ids to effects that match by place and name. prepared_copy
 * clones effects along with their ids, and take_running_state later uses those ids to pair the
 * effects of the incoming chain with those of the outgoing one.
 */
#include "audio/dsp/chain.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio/dsp/param_rules.h"

namespace app_lib::audio::dsp {
namespace {

// Ids are unique across every chain of the process, so an effect removed and another
// added meanwhile can never pass for each other.
std::uint64_t next_effect_id() {
  // Relaxed order is enough: only the uniqueness of the atomic increment matters, and no other
  // data is published through it. The first id is 1.
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// Effects keep their ids here, but after a change of rate or channels take_running_state refuses
// to carry state across from the earlier setup.
void DSPChain::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = sample_rate;
  channels_ = channels;
  for (auto& p : processors_) p->init(sample_rate, channels);
  ++revision_;
}

void DSPChain::clear() {
  processors_.clear();
  ids_.clear();
  ++revision_;
}

// Gives the effect a fresh id but does not initialise it, so callers do that first when the chain
// has a rate.
void DSPChain::push(std::unique_ptr<DSPProcessor> processor) {
  processors_.push_back(std::move(processor));
  ids_.push_back(next_effect_id());
  ++revision_;
}

void DSPChain::add(std::unique_ptr<DSPProcessor> processor) {
  // At rate 0 the effect goes in uninitialised, and the later init() call reaches it.
  if (sample_rate_ != 0) processor->init(sample_rate_, channels_);
  push(std::move(processor));
}

bool DSPChain::remove(std::size_t index) {
  if (index >= processors_.size()) return false;
  processors_.erase(processors_.begin() + static_cast<std::ptrdiff_t>(index));
  ids_.erase(ids_.begin() + static_cast<std::ptrdiff_t>(index));
  ++revision_;
  return true;
}

bool DSPChain::move_to(std::size_t from, std::size_t to) {
  const std::size_t n = processors_.size();
  if (from >= n || to >= n) return false;
  // Applied to both vectors so that each id travels with its effect. Moving 2->0 rotates A,B,C
  // into C,A,B. With from equal to to the order stays, yet the call still succeeds and counts a
  // revision.
  auto shift = [&](auto& list) {
    auto at = [&](std::size_t i) { return list.begin() + static_cast<std::ptrdiff_t>(i); };
    if (from < to)
      std::rotate(at(from), at(from + 1), at(to + 1));
    else if (to < from)
      std::rotate(at(to), at(from), at(from + 1));
  };
  shift(processors_);
  shift(ids_);
  ++revision_;
  return true;
}

bool DSPChain::swap(std::size_t a, std::size_t b) {
  const std::size_t n = processors_.size();
  if (a >= n || b >= n) return false;
  std::swap(processors_[a], processors_[b]);
  std::swap(ids_[a], ids_[b]);
  ++revision_;
  return true;
}

std::expected<void, std::string> DSPChain::set_param(std::size_t index, std::string_view name, float value) {
  if (index >= processors_.size()) return std::unexpected(fmt::format("DSPChain: no processor at index {}", index));
  auto set = processors_[index]->set_param(name, value);
  // A refused value leaves the revision alone, so it does not look like a change.
  if (set) ++revision_;
  return set;
}

std::expected<void, std::string> DSPChain::load_config(const DspChainConfig& config, const DSPRegistry& registry) {
  // An effect of the same type at the same place keeps the id of the one it replaces, so
  // on air it goes on from that one's running state (a reload does not click); any
  // other gets a new id and starts from rest.
  std::vector<std::pair<std::string, std::uint64_t>> before;
  // Must be taken before clear() empties both vectors; the names are copied because their
  // processors are destroyed there.
  before.reserve(processors_.size());
  for (std::size_t i = 0; i < processors_.size(); ++i) before.emplace_back(processors_[i]->name(), ids_[i]);
  clear();
  std::vector<std::string> records;
  for (const auto& entry : config.chain) {
    auto processor = registry.create(entry.type_id);
    if (!processor) {
      records.push_back(fmt::format("DSP effect '{}' not found in registry", entry.type_id));
      // An unknown type takes up no place, so the effects after it move up and are compared with
      // the old chain at their new places.
      continue;
    }
    if (sample_rate_ != 0) processor->init(sample_rate_, channels_);
    for (auto it = entry.params.begin(); it != entry.params.end(); ++it) {
      // Only numbers are parameters; text, booleans, null and containers are skipped.
      if (!it.value().is_number()) continue;
      if (auto set = processor->set_param(it.key(), nearest_f32(it.value().get<double>())); !set)
        records.push_back(fmt::format("[{}] param '{}': {}", entry.type_id, it.key(), set.error()));
    }
    // The place is counted among effects built so far. Old A,B loaded with A,C keeps A's id and
    // gives C a new one; loaded with B,A, neither place matches and both ids are new.
    const std::size_t at = processors_.size();
    const bool same = at < before.size() && before[at].first == processor->name();
    push(std::move(processor));
    // Replaces the id push() has just issued, which then goes unused.
    if (same) ids_.back() = before[at].second;
  }
  if (records.empty()) return {};
  return std::unexpected(fmt::format("{}", fmt::join(records, "; ")));
}

DspChainConfig DSPChain::to_config() const {
  DspChainConfig out;
  out.chain.reserve(processors_.size());
  for (const auto& p : processors_) out.chain.push_back(DspProcessorConfig::of(p->name(), p->params()));
  return out;
}

ChainSnapshot DSPChain::snapshot() const {
  ChainSnapshot out;
  out.reserve(processors_.size());
  for (const auto& p : processors_) out.emplace_back(std::string(p->name()), p->params());
  return out;
}

std::unique_ptr<DSPChain> DSPChain::prepared_copy() const {
  auto copy = std::make_unique<DSPChain>();
  copy->processors_.reserve(processors_.size());
  // Appends directly rather than through push(), which would issue new ids and break the pairing
  // in take_running_state.
  for (const auto& p : processors_) copy->processors_.push_back(p->clone());
  copy->ids_ = ids_;
  copy->revision_ = revision_;
  copy->sample_rate_ = sample_rate_;
  copy->enabled_ = enabled_;
  copy->channels_ = channels_;
  return copy;
}

void DSPChain::take_running_state(const DSPChain& previous) noexcept {
  // On a mismatch every effect simply keeps the state it already holds.
  if (previous.sample_rate_ != sample_rate_ || previous.channels_ != channels_) return;
  // A plain nested search, since this runs in the render callback and a lookup table would have to
  // allocate. Effects without a partner in the previous chain are left as they are.
  for (std::size_t i = 0; i < processors_.size(); ++i)
    for (std::size_t j = 0; j < previous.processors_.size(); ++j)
      if (previous.ids_[j] == ids_[i]) {
        // Ids are shared only by clones and by effects load_config matched by name, so an effect
        // is handed the state of its own kind.
        processors_[i]->carry_state(*previous.processors_[j]);
        break;
      }
}

}  // namespace app_lib::audio::dsp
