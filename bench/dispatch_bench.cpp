#include <benchmark/benchmark.h>

#include "lib/command_names.h"

// Matching a name is on the path of every command the page sends.
static void BM_FindCommandName(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(app_lib::lib::find_command_name("evaluate_smart_playlist_filtered"));
    benchmark::DoNotOptimize(app_lib::lib::find_command_name("Set_pfl"));
  }
}
BENCHMARK(BM_FindCommandName);
