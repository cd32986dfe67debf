// Cost of one render-callback block with both decks playing, as a fraction of the
// block's duration at 48 kHz, and heap allocations per block (must stay 0).
#include <benchmark/benchmark.h>

#include <vector>

#include "audio/render.h"
#include "counting_new.h"

using namespace app_lib::audio;

// range(0): block frames; range(1): 1 when a broadcast tap is drained beside the mix.
static void BM_RenderBothDecks(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const bool tap = state.range(1) != 0;
  constexpr std::uint32_t rate = 48000;
  RenderLinks links = RenderLinks::fresh();
  for (auto& deck : {links.deck_a, links.deck_b}) {
    std::vector<float> track(2 * rate * 60);
    for (std::size_t i = 0; i < track.size(); ++i) track[i] = static_cast<float>((i % 97) / 97.0 - 0.5);
    deck->load_buffer(DeckBuffer::from_samples("/bench/track.wav", std::move(track), rate));
    deck->play();
  }
  auto channel = std::make_shared<app_lib::support::FrameChannel>(16, 8192);
  if (tap) {
    links.broadcast_tap->value = channel;
    links.broadcast_running->store(true);
  }
  ProgramRenderer renderer(rate, 2, links);
  std::vector<float> device(2 * frames);
  app_lib::support::Frame frame;
  renderer.render(device.data(), device.size());  // scratch and the popped frame sized before measuring
  channel->try_pop(frame);

  const std::uint64_t before = velko_bench::g_allocations.load();
  for (auto _ : state) {
    renderer.render(device.data(), device.size());
    benchmark::DoNotOptimize(device.data());
    if (tap) channel->try_pop(frame);
    if (links.deck_a->position.load() > rate * 50) links.deck_a->position = 0, links.deck_b->position = 0;
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["allocs_per_block"] = static_cast<double>(velko_bench::g_allocations.load() - before) / blocks;
  // Seconds per block over the block's own duration: 0.01 means 1 % of the real-time budget.
  state.counters["budget_fraction"] = benchmark::Counter(
      static_cast<double>(frames) / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RenderBothDecks)->ArgsProduct({{256, 512, 1024}, {0, 1}});
