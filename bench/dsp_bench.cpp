// Processing chains at 48 kHz stereo: the cost per frame of each effect and of each
// built-in preset, and the render callback carrying the master chain ("music_dj") and
// eight input-slot chains ("broadcast_voice") as a share of a 512-frame block, with
// the heap calls per block (must stay 0).
//
// Each measured block is first refilled from a fixed noise block (a copy of 1024
// floats, included in the figures), so every iteration processes the same kind of
// signal instead of the effect's own output over and over.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/denormals.h"
#include "audio/dsp/chain_set.h"
#include "audio/dsp/config.h"
#include "audio/dsp/presets.h"
#include "audio/render.h"
#include "counting_new.h"
#include "support/json_record.h"

using namespace app_lib::audio;
using namespace app_lib::audio::dsp;

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 512;

const DSPRegistry& registry() {
  static const DSPRegistry r = DSPRegistry::with_builtin_effects();
  return r;
}

// Speech-like level noise: about -12 dBFS RMS, so the dynamics have work to do.
std::vector<float> noise_block(std::size_t samples, std::uint32_t seed) {
  std::vector<float> out(samples);
  for (float& s : out) {
    seed = seed * 1664525u + 1013904223u;
    s = (static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f) * 0.9f;
  }
  return out;
}

void load(DSPChain& chain, std::string_view preset) {
  auto config = app_lib::support::read_json_text<DspChainConfig>(*preset_text(preset));
  if (!config || !chain.load_config(*config, registry())) std::abort();
  chain.init(kRate, 2);
}

void report_frames(benchmark::State& state) {
  // Seconds per frame (shown with an SI prefix: 5.2n is 5.2 ns per stereo frame).
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One effect over a stereo block.
void BM_Effect(benchmark::State& state, const char* id) {
  auto effect = registry().create(id);
  effect->init(kRate, 2);
  const auto source = noise_block(2 * kFrames, 7);
  std::vector<float> block(source.size());
  ScopedFlushDenormals ftz;
  for (auto _ : state) {
    std::memcpy(block.data(), source.data(), source.size() * sizeof(float));
    effect->process(block);
    benchmark::DoNotOptimize(block.data());
  }
  report_frames(state);
}

void BM_Preset(benchmark::State& state, const char* name) {
  DSPChain chain;
  load(chain, name);
  const auto source = noise_block(2 * kFrames, 11);
  std::vector<float> block(source.size());
  ScopedFlushDenormals ftz;
  for (auto _ : state) {
    std::memcpy(block.data(), source.data(), source.size() * sizeof(float));
    chain.process(block);
    benchmark::DoNotOptimize(block.data());
  }
  report_frames(state);
}

// The whole render callback with both decks playing and the master chain, plus the
// eight slot chains over eight stereo slot blocks the way the input bus runs them
// (each block through its chain store), as one 512-frame block.
void BM_RenderWithChains(benchmark::State& state) {
  RenderLinks links = RenderLinks::fresh();
  for (auto& deck : {links.deck_a, links.deck_b}) {
    deck->load_buffer(DeckBuffer::from_samples("/bench/track.wav", noise_block(2 * kRate * 60, 3), kRate));
    deck->play();
  }
  links.chains.init_for_stream(kRate, 2);
  links.chains.master->edit([](DSPChain& chain) { load(chain, "music_dj"); });
  for (auto& slot : links.chains.slots) slot->edit([](DSPChain& chain) { load(chain, "broadcast_voice"); });

  ProgramRenderer renderer(kRate, 2, links);
  std::vector<float> device(2 * kFrames);
  std::vector<std::vector<float>> slot_blocks;
  for (std::uint32_t i = 0; i < kSlotChains; ++i) slot_blocks.push_back(noise_block(2 * kFrames, 100 + i));
  const auto slot_source = slot_blocks;
  renderer.render(device.data(), device.size());

  const std::uint64_t before = velko_bench::g_allocations.load();
  for (auto _ : state) {
    {
      ScopedFlushDenormals ftz;  // as the render callback has it
      for (std::size_t i = 0; i < kSlotChains; ++i) {
        std::memcpy(slot_blocks[i].data(), slot_source[i].data(), slot_source[i].size() * sizeof(float));
        links.chains.slots[i]->process(slot_blocks[i]);
      }
    }
    renderer.render(device.data(), device.size());
    benchmark::DoNotOptimize(device.data());
    if (links.deck_a->position.load() > kRate * 50) links.deck_a->position = 0, links.deck_b->position = 0;
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["allocs_per_block"] = static_cast<double>(velko_bench::g_allocations.load() - before) / blocks;
  // Seconds per block over the block's own duration: 0.02 would be 2 % of the real-time budget.
  state.counters["budget_fraction"] =
      benchmark::Counter(static_cast<double>(kFrames) / kRate,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Effect, highpass, "highpass");
BENCHMARK_CAPTURE(BM_Effect, lowpass, "lowpass");
BENCHMARK_CAPTURE(BM_Effect, equalizer, "equalizer");
BENCHMARK_CAPTURE(BM_Effect, graphic_eq, "graphic_eq");
BENCHMARK_CAPTURE(BM_Effect, compressor, "compressor");
BENCHMARK_CAPTURE(BM_Effect, limiter, "limiter");
BENCHMARK_CAPTURE(BM_Effect, noise_gate, "noise_gate");
BENCHMARK_CAPTURE(BM_Effect, stereo_enhancer, "stereo_enhancer");
BENCHMARK_CAPTURE(BM_Preset, broadcast_voice, "broadcast_voice");
BENCHMARK_CAPTURE(BM_Preset, music_dj, "music_dj");
BENCHMARK_CAPTURE(BM_Preset, podcast, "podcast");
BENCHMARK(BM_RenderWithChains);
