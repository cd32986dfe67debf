// Automation costs: listing a month of a calendar with many recurring blocks (each
// expanded, at most 3650 dates each), the reporter's once-a-second due check,
// lexing plus parsing a long script, and running one over a fake studio (steps per second).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "schedule/schedule_engine.h"
#include "../tests/script/fake_script_host.h"
#include "script/interpreter.h"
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
    b.start_minute = static_cast<std::uint32_t>((i * 37) % 1440);
    b.duration_minutes = 60;
    b.recurring = schedule::RecurringRule{static_cast<schedule::RecurringFrequency>(i % 3), {1, 3, 5}, {}, {}};
    (void)engine->add_block(b);
  }
  return engine;
}

void BM_ListOneMonth(benchmark::State& state) {
  auto engine = calendar(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(engine->list_blocks("2026-03-01", "2026-03-31"));
  state.SetLabel(fmt::format("{} recurring blocks", state.range(0)));
}
BENCHMARK(BM_ListOneMonth)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ListUnbounded(benchmark::State& state) {
  auto engine = calendar(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(engine->list_blocks(std::nullopt, std::nullopt));
}
BENCHMARK(BM_ListUnbounded)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_DueCheck(benchmark::State& state) {
  auto engine = calendar(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(engine->get_due_blocks());
}
BENCHMARK(BM_DueCheck)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_ParseScript(benchmark::State& state) {
  std::string source;
  for (int i = 0; i < state.range(0); ++i)
    source += fmt::format("picks{} = library.search(\"artist {}\", 20).shuffle().take({})\nqueue.push(picks{})\n", i, i,
                          i % 50, i);
  for (auto _ : state) benchmark::DoNotOptimize(script::parse_script(source));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_ParseScript)->Arg(1000)->Unit(benchmark::kMillisecond);

// A 2,000-line script over a fake library of 200 tracks: library reads, list methods
// and queue pushes, as an operator's scripts use them (the queue is emptied every
// few lines so that it stays small). Lexing and parsing are counted too.
void BM_RunScript(benchmark::State& state) {
  script::testing::FakeScriptHost host;
  for (int i = 0; i < 200; ++i) host.library.push_back(script::testing::track(fmt::format("T{}", i), 30.0 + i, "rock"));
  std::string source;
  for (int i = 0; i < state.range(0) / 4; ++i)
    source += fmt::format(
        "x = library.all()\ny = x.filter_duration(60, 200).shuffle().limit({})\nqueue.push(y.reverse())\n"
        "queue.clear()\n",
        i % 20);
  std::uint64_t steps = 0;
  for (auto _ : state) {
    auto program = script::parse_script(source);
    script::Interpreter interpreter(host);
    benchmark::DoNotOptimize(interpreter.execute(*program, std::nullopt));
    steps += interpreter.steps();
  }
  state.counters["steps/s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["steps/run"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RunScript)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
