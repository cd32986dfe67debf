// Playlists on air: the gap at a playlist advance in the rendered programme (frames of
// silence between the last frame of one track and the first of the next; the target is
// 0) with the heap calls of the block that carries the change (must stay 0), and the
// cost of the reporter's playlist and now-playing steps on a tick with a playlist
// attached to both playing decks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tests/common/engine_probe.h"
#include "../tests/common/silent_host.h"
#include "../tests/common/temp_home.h"
#include "app/deck_feed.h"
#include "app/playlists.h"
#include "audio/render.h"
#include "counting_new.h"
#include "db/velko_db.h"

using namespace app_lib;

namespace {

constexpr std::uint32_t kRate = 48000;

// A track that never touches 0: any silent frame in the output is a gap.
audio::DeckBuffer steady(const char* path, float level, std::size_t frames) {
  return audio::DeckBuffer::from_samples(path, std::vector<float>(2 * frames, level), kRate);
}

}  // namespace

// range(0): block frames. The first track ends mid-block (it is not a multiple of any block).
static void BM_GapAtPlaylistAdvance(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  std::uint64_t gap_frames = 0, allocations = 0, changes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    audio::RenderLinks links = audio::RenderLinks::fresh();
    links.deck_a->engine_rate = kRate;
    links.deck_a->load_buffer(steady("/bench/one.wav", 0.25f, 12345));
    links.deck_a->set_pending(steady("/bench/two.wav", 0.5f, 48000));
    links.deck_a->play();
    audio::ProgramRenderer renderer(kRate, 2, links);
    links.monitor_muted->store(false);
    std::vector<float> device(2 * frames), heard;
    renderer.render(device.data(), device.size());  // scratch sized before measuring
    heard.reserve(2 * 40000);
    heard.insert(heard.end(), device.begin(), device.end());
    state.ResumeTiming();
    const std::uint64_t before = velko_bench::g_allocations.load();
    while (heard.size() < 2 * 30000) {
      renderer.render(device.data(), device.size());
      heard.insert(heard.end(), device.begin(), device.end());
    }
    allocations += velko_bench::g_allocations.load() - before;
    state.PauseTiming();
    for (std::size_t f = 0; f < heard.size() / 2; ++f) gap_frames += std::abs(heard[2 * f]) < 1e-6f;
    changes += links.deck_a->finish_swap();
    state.ResumeTiming();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["gap_frames"] = static_cast<double>(gap_frames) / runs;
  state.counters["allocs_per_run"] = static_cast<double>(allocations) / runs;
  state.counters["changes"] = static_cast<double>(changes) / runs;
}
BENCHMARK(BM_GapAtPlaylistAdvance)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The reporter's steps on a tick that is not a calendar tick, both decks playing far from
// their ends, each with a playlist attached.
static void BM_ReporterTickWithPlaylists(benchmark::State& state) {
  velko_test::TempHome home(velko_test::TempHome::Env::Set, "velko-playlist-bench");
  auto db = db::VelkoDb::open(home.data() / "velko");
  auto engine = app::AudioEngine::create(std::make_shared<velko_test::SilentHost>());
  if (!db || !engine) {
    state.SkipWithError("no engine");
    return;
  }
  app::EngineProbe probe(**engine);
  (*engine)->seams().playlists->build(*db);
  auto p = (*engine)->seams().playlists->create("Bench", "", library::playlists::PlaylistScope::Local);
  std::vector<library::playlists::PlaylistEntry> entries(3);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].path = "/bench/" + std::to_string(i) + ".flac";
  (void)(*engine)->seams().playlists->add_tracks(p->id, entries);
  for (auto deck : support::kDecks) (*engine)->seams().deck_feed->load_playlist(deck, p->id, 0);
  for (auto& deck : {probe.deck_a, probe.deck_b}) {
    deck->load_buffer(steady("/bench/playing.wav", 0.25f, kRate * 60));
    deck->play();
  }
  probe.reporter_tick(1);  // the first announcement of the on-air track
  std::uint64_t tick = 2;
  for (auto _ : state) {
    probe.reporter_tick(tick);
    tick += tick % 30 == 29 ? 2 : 1;  // calendar ticks are not part of this measure
  }
}
BENCHMARK(BM_ReporterTickWithPlaylists)->Unit(benchmark::kMicrosecond);
