// Automation costs: listing a month of a calendar with many recurring blocks (each
// expanded, at most 3650 dates each), the reporter's once-a-second due check, and
// lexing plus parsing a long script.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "schedule/schedule_engine.h"
#include "script/parser.h"

using namespace app_lib;

namespace {

// A calendar without storage: the costs measured are the calendar's own.
std::unique_ptr<schedule::ScheduleEngine> calendar(int blocks) {
  auto engine = std::make_unique<schedule::ScheduleEngine>(nullptr);
  for (int i = 0; i < blocks; ++i) {
    schedule::ScheduleBlock b;
    b.id = fmt::format("blk-{}", i);
    b.date = "2025-01-01";
    b.label = "Show";
    b.block_type = "playlist";
    // Since 37 and 1440 share no factor, the first 1440 blocks all get different start minutes:
    // block 38 starts at 1406, and block 39 wraps from 1443 to 3.
    b.start_minute = static_cast<std::uint32_t>((i * 37) % 1440);
    b.duration_minutes = 60;
    // The frequency cycles through the enum values 0, 1 and 2, so 200 blocks split 67, 67 and 66.
    b.recurring = schedule::RecurringRule{static_cast<schedule::RecurringFrequency>(i % 3), {1, 3, 5}, {}, {}};
    (void)engine->add_block(b);
  }
  return engine;
}

void BM_ListOneMonth(benchmark::State& state) {
  auto engine = calendar(static_cast<int>(state.range(0)));
  // The calendar is built before the loop and stays out of the time; freeing each returned list is
  // part of it.
  for (auto _ : state) benchmark::DoNotOptimize(engine->list_blocks("2026-03-01", "2026-03-31"));
  state.SetLabel(fmt::format("{} recurring blocks", state.range(0)));
}
BENCHMARK(BM_ListOneMonth)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ListUnbounded(benchmark::State& state) {
  auto engine = calendar(static_cast<int>(state.range(0)));
  // With neither bound given, only the cap on dates limits the expansion: 10 blocks can yield up
  // to 36500.
  for (auto _ : state) benchmark::DoNotOptimize(engine->list_blocks(std::nullopt, std::nullopt));
}
BENCHMARK(BM_ListUnbounded)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_DueCheck(benchmark::State& state) {
  auto engine = calendar(static_cast<int>(state.range(0)));
  // Every iteration asks the same engine, so whatever state one check leaves is there for the
  // next.
  for (auto _ : state) benchmark::DoNotOptimize(engine->get_due_blocks());
}
BENCHMARK(BM_DueCheck)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_ParseScript(benchmark::State& state) {
  std::string source;
  // Each round adds two lines with a variable of its own, so 1000 rounds give 2000 lines; the take
  // count runs from 0 to 49 and repeats.
  for (int i = 0; i < state.range(0); ++i)
    source += fmt::format("picks{} = library.search(\"artist {}\", 20).shuffle().take({})\nqueue.push(picks{})\n", i, i,
                          i % 50, i);
  for (auto _ : state) benchmark::DoNotOptimize(script::parse_script(source));
  // The text is the same in each iteration, so its size times the iterations is the total parsed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_ParseScript)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
