// Serving from the embedded table: every request decompresses its file anew,
// so the largest files set how long a page load waits.
#include <benchmark/benchmark.h>

#include "shell/asset_server.h"
#include "shell/asset_table.h"

using namespace app_lib::shell;

static void BM_LargestSound(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = embedded_assets().get("/sounds/time_pips.wav");
    benchmark::DoNotOptimize(bytes);
    // SetBytesProcessed stores a total and does not add, so the previous total is read back each
    // time. A failed lookup adds 0 bytes.
    state.SetBytesProcessed(state.bytes_processed() + std::int64_t(bytes ? bytes->size() : 0));
  }
}
BENCHMARK(BM_LargestSound);

static void BM_PageWithPolicy(benchmark::State& state) {
  for (auto _ : state) {
    auto served = serve_asset(embedded_assets(), "/");
    benchmark::DoNotOptimize(served);
  }
}
BENCHMARK(BM_PageWithPolicy);

static void BM_LargestScript(benchmark::State& state) {
  std::string_view largest;
  std::size_t size = 0;
  // Picks the script by its unpacked size, before timing starts, so the benchmark follows the
  // table when the scripts change. On a tie the first key stays.
  for (auto key : embedded_assets().keys())
    if (key.ends_with(".js"))
      if (auto b = embedded_assets().get(key); b && b->size() > size) size = b->size(), largest = key;
  for (auto _ : state) {
    auto bytes = embedded_assets().get(largest);
    benchmark::DoNotOptimize(bytes);
  }
  // The label shows which script was measured, since a different choice would make two runs
  // incomparable.
  state.SetLabel(std::string(largest) + " " + std::to_string(size) + " bytes");
}
BENCHMARK(BM_LargestScript);
