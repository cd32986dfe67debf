#include "audio/dsp/chain.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio/dsp/param_rules.h"

namespace app_lib::audio::dsp {

void DSPChain::init(std::uint32_t sample_rate, std::uint8_t channels) {
  sample_rate_ = sample_rate;
  channels_ = channels;
  for (auto& p : processors_) p->init(sample_rate, channels);
}

void DSPChain::add(std::unique_ptr<DSPProcessor> processor) {
  if (sample_rate_ != 0) processor->init(sample_rate_, channels_);
  processors_.push_back(std::move(processor));
}

bool DSPChain::remove(std::size_t index) {
  if (index >= processors_.size()) return false;
  processors_.erase(processors_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

bool DSPChain::move_to(std::size_t from, std::size_t to) {
  const std::size_t n = processors_.size();
  if (from >= n || to >= n) return false;
  auto at = [&](std::size_t i) { return processors_.begin() + static_cast<std::ptrdiff_t>(i); };
  if (from < to)
    std::rotate(at(from), at(from + 1), at(to + 1));
  else if (to < from)
    std::rotate(at(to), at(from), at(from + 1));
  return true;
}

bool DSPChain::swap(std::size_t a, std::size_t b) {
  const std::size_t n = processors_.size();
  if (a >= n || b >= n) return false;
  std::swap(processors_[a], processors_[b]);
  return true;
}

std::expected<void, std::string> DSPChain::set_param(std::size_t index, std::string_view name, float value) {
  if (index >= processors_.size()) return std::unexpected(fmt::format("DSPChain: no processor at index {}", index));
  return processors_[index]->set_param(name, value);
}

std::expected<void, std::string> DSPChain::load_config(const DspChainConfig& config, const DSPRegistry& registry) {
  clear();
  std::vector<std::string> records;
  for (const auto& entry : config.chain) {
    auto processor = registry.create(entry.type_id);
    if (!processor) {
      records.push_back(fmt::format("DSP effect '{}' not found in registry", entry.type_id));
      continue;
    }
    if (sample_rate_ != 0) processor->init(sample_rate_, channels_);
    for (auto it = entry.params.begin(); it != entry.params.end(); ++it) {
      // Only numbers are parameters; text, booleans, null and containers are skipped.
      if (!it.value().is_number()) continue;
      if (auto set = processor->set_param(it.key(), nearest_f32(it.value().get<double>())); !set)
        records.push_back(fmt::format("[{}] param '{}': {}", entry.type_id, it.key(), set.error()));
    }
    processors_.push_back(std::move(processor));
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

}  // namespace app_lib::audio::dsp
