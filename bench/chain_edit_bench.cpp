// The processing chains while they are edited, at 48 kHz stereo in 512-frame blocks.
//
// BM_RenderDuringEdits: the render callback with both decks playing, the master chain
// ("music_dj") and eight slot chains ("broadcast_voice", each over its own slot block
// as the input bus runs them). 20000 blocks are timed one by one with no edit, then
// 20000 while another thread edits all nine chains as fast as it can (parameter edits,
// and every 16th edit a whole load of a preset). Reported: the median, 99.9th
// percentile and longest block of each run and their ratios (edits over none), and the
// edits made. The threads are not real-time: on a busy machine the longest block is
// the scheduler's, which the percentile leaves out.
//
// BM_ChainStoreEditRate: one thread edits a chain as fast as it can (a parameter edit,
// or a whole load of the chain), another processes blocks back to back through it, a
// 0.95 signal into a -12 dBFS limiter. Reported: edits per second, and the blocks that
// came out above the ceiling (unprocessed or half edited), which must be 0.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/denormals.h"
#include "audio/dsp/chain_set.h"
#include "audio/dsp/config.h"
#include "audio/dsp/presets.h"
#include "audio/render.h"
#include "support/json_record.h"

using namespace app_lib::audio;
using namespace app_lib::audio::dsp;

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 512;
constexpr std::size_t kBlocks = 20000;

const DSPRegistry& registry() {
  static const DSPRegistry r = DSPRegistry::with_builtin_effects();
  return r;
}

std::vector<float> noise_block(std::size_t samples, std::uint32_t seed) {
  std::vector<float> out(samples);
  for (float& s : out) {
    seed = seed * 1664525u + 1013904223u;
    s = (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f) * 0.9f;
  }
  return out;
}

DspChainConfig preset(std::string_view name) {
  auto config = app_lib::support::read_json_text<DspChainConfig>(*preset_text(name));
  if (!config) std::abort();
  return *config;
}

void load(DSPChain& chain, const DspChainConfig& config) {
  if (!chain.load_config(config, registry())) std::abort();
  chain.init(kRate, 2);
}

struct BlockTimes {
  double median_us = 0;
  double p999_us = 0;  // the 99.9th percentile: the longest blocks but a machine's preemptions
  double longest_us = 0;
};

BlockTimes times_of(std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 999 / 1000], us.back()};
}

void BM_RenderDuringEdits(benchmark::State& state) {
  RenderLinks links = RenderLinks::fresh();
  for (auto& deck : {links.deck_a, links.deck_b}) {
    deck->load_buffer(DeckBuffer::from_samples("/bench/track.wav", noise_block(2 * kRate * 60, 3), kRate));
    deck->play();
  }
  links.chains.init_for_stream(kRate, 2);
  const DspChainConfig music = preset("music_dj"), voice = preset("broadcast_voice");
  links.chains.master->edit([&](DSPChain& c) { load(c, music); });
  for (auto& slot : links.chains.slots) slot->edit([&](DSPChain& c) { load(c, voice); });

  ProgramRenderer renderer(kRate, 2, links);
  std::vector<float> device(2 * kFrames);
  std::vector<std::vector<float>> slot_blocks;
  for (std::uint32_t i = 0; i < kSlotChains; ++i) slot_blocks.push_back(noise_block(2 * kFrames, 100 + i));
  const auto slot_source = slot_blocks;

  auto run = [&] {
    std::vector<double> us;
    us.reserve(kBlocks);
    for (std::size_t b = 0; b < kBlocks; ++b) {
      const auto start = std::chrono::steady_clock::now();
      {
        ScopedFlushDenormals ftz;
        for (std::size_t i = 0; i < kSlotChains; ++i) {
          std::memcpy(slot_blocks[i].data(), slot_source[i].data(), slot_source[i].size() * sizeof(float));
          links.chains.slots[i]->process(slot_blocks[i]);
        }
      }
      renderer.render(device.data(), device.size());
      benchmark::DoNotOptimize(device.data());
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      if (links.deck_a->position.load() > kRate * 50) links.deck_a->position = 0, links.deck_b->position = 0;
    }
    return times_of(us);
  };

  for (auto _ : state) {
    const BlockTimes idle = run();
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> edits{0};
    std::thread editor([&] {
      for (std::uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
        auto& store = n % 9 == 0 ? *links.chains.master : *links.chains.slots[n % 8];
        const bool master = n % 9 == 0;
        if (n % 16 == 0)
          store.edit([&](DSPChain& c) { load(c, master ? music : voice); });
        else
          store.edit([&](DSPChain& c) {
            // The compressor's threshold on the master, the high-pass on a slot.
            return master ? c.set_param(1, "threshold", -10.0f - float(n % 12))
                          : c.set_param(1, "freq", 80.0f + float(n % 40));
          });
        edits.fetch_add(1, std::memory_order_relaxed);
      }
    });
    const BlockTimes edited = run();
    stop = true;
    editor.join();
    state.counters["idle_median_us"] = idle.median_us;
    state.counters["idle_p999_us"] = idle.p999_us;
    state.counters["idle_longest_us"] = idle.longest_us;
    state.counters["edits_median_us"] = edited.median_us;
    state.counters["edits_p999_us"] = edited.p999_us;
    state.counters["edits_longest_us"] = edited.longest_us;
    state.counters["median_ratio"] = edited.median_us / idle.median_us;
    state.counters["p999_ratio"] = edited.p999_us / idle.p999_us;
    state.counters["longest_ratio"] = edited.longest_us / idle.longest_us;
    state.counters["edits"] = static_cast<double>(edits.load());
  }
}

void BM_ChainStoreEditRate(benchmark::State& state) {
  const bool whole_loads = state.range(0) != 0;
  ChainStore store;
  const DspChainConfig limiter = *DspChainConfig::from_json(R"({"chain":[{"type":"limiter","ceiling":-12}]})");
  store.edit([&](DSPChain& c) { load(c, limiter); });
  const float ceiling = std::pow(10.0f, -12.0f / 20.0f);

  for (auto _ : state) {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> blocks{0}, over{0};
    std::thread callback([&] {
      std::vector<float> block(2 * kFrames);
      ScopedFlushDenormals ftz;
      while (!stop.load(std::memory_order_relaxed)) {
        std::fill(block.begin(), block.end(), 0.95f);
        store.process(block);
        float peak = 0;
        for (float s : block) peak = std::max(peak, std::abs(s));
        if (peak > ceiling + 1e-6f) over.fetch_add(1, std::memory_order_relaxed);
        blocks.fetch_add(1, std::memory_order_relaxed);
      }
    });
    constexpr std::uint64_t kEdits = 200000;
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t n = 0; n < kEdits; ++n) {
      if (whole_loads)
        store.edit([&](DSPChain& c) { load(c, limiter); });
      else
        store.edit([&](DSPChain& c) { return c.set_param(0, "release_ms", 20.0f + float(n % 100)); });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    callback.join();
    state.counters["edits_per_s"] = static_cast<double>(kEdits) / seconds;
    state.counters["blocks"] = static_cast<double>(blocks.load());
    state.counters["blocks_over_ceiling"] = static_cast<double>(over.load());
  }
}

}  // namespace

BENCHMARK(BM_RenderDuringEdits)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChainStoreEditRate)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
