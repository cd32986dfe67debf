#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/velko_db.h"

namespace {

namespace fs = std::filesystem;

// A database in its own temporary folder, removed afterwards.
struct TempDb {
  TempDb() {
    std::string templ = (fs::temp_directory_path() / "velko-db-bench.XXXXXX").string();
    root = ::mkdtemp(templ.data());
    db = *app_lib::db::VelkoDb::open(root / "velko");
  }
  ~TempDb() {
    db.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::shared_ptr<app_lib::db::VelkoDb> db;
};

// The engine saves the whole queue after every change and at shutdown.
void BM_QueueSaveAll(benchmark::State& state) {
  TempDb t;
  std::vector<app_lib::db::DbQueueEntry> queue;
  for (std::int64_t i = 0; i < state.range(0); ++i)
    queue.push_back({"slot-" + std::to_string(i), "/music/artist/album/track" + std::to_string(i) + ".flac",
                     "Title " + std::to_string(i), "Artist", "Album", 215.5, 124.0f, i < 3 ? "urgent" : "normal", i});
  for (auto _ : state) benchmark::DoNotOptimize(t.db->queue_save_all(queue));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueueSaveAll)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A crossfader drag stores the session after each move: one settings row, one commit
// (WAL, synchronous FULL), as the studio opens the file (normal locking, through the
// guarded file layer, so that tools read beside it).
const std::string kSession(600, 's');

void BM_SessionCommit(benchmark::State& state) {
  TempDb t;
  for (auto _ : state)
    if (!t.db->set_setting("session_state", kSession)) state.SkipWithError("not stored");
}
BENCHMARK(BM_SessionCommit)->Unit(benchmark::kMicrosecond);

// The same commit on a plain connection that holds the file alone (locking mode
// EXCLUSIVE: the index in the heap, no tool may read beside it), for comparison.
void BM_SessionCommitExclusiveFloor(benchmark::State& state) {
  TempDb t;
  t.db.reset();
  sqlite3* conn = nullptr;
  sqlite3_open((t.root / "velko" / "velko.db").c_str(), &conn);
  sqlite3_exec(conn, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(conn, "INSERT OR REPLACE INTO settings (key, value) VALUES ('session_state', ?1)", -1, &st,
                     nullptr);
  for (auto _ : state) {
    sqlite3_bind_text(st, 1, kSession.data(), static_cast<int>(kSession.size()), SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(conn));
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(conn);
}
BENCHMARK(BM_SessionCommitExclusiveFloor)->Unit(benchmark::kMicrosecond);

app_lib::db::DbQueueEntry queued(std::int64_t i) {
  return {"slot-" + std::to_string(i),
          "/music/artist/album/track" + std::to_string(i) + ".flac",
          "Title " + std::to_string(i),
          "Artist",
          "Album",
          215.5,
          124.0f,
          "normal",
          i};
}

// N pushes onto an empty queue, each stored as the engine stores it: arg 1 as one insert
// (the edit it is now), arg 0 as a rewrite of the whole queue (what every push cost before,
// so the time grows with the square of N). The time is for all N pushes.
void BM_QueuePushes(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const bool edits = state.range(1) == 1;
  for (auto _ : state) {
    TempDb t;
    std::vector<app_lib::db::DbQueueEntry> queue;
    for (std::int64_t i = 0; i < n; ++i) {
      queue.push_back(queued(i));
      auto stored = edits ? t.db->queue_insert(queue.back(), true) : t.db->queue_save_all(queue);
      if (!stored) {
        state.SkipWithError(stored.error().c_str());
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_QueuePushes)
    ->ArgNames({"pushes", "edits"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Taking the head of a queue of N entries (a track's end) as the edit: one delete and the
// rows behind moving up one place, against the rewrite of the N - 1 left.
void BM_QueueTakeHead(benchmark::State& state) {
  TempDb t;
  std::vector<app_lib::db::DbQueueEntry> queue;
  for (std::int64_t i = 0; i < state.range(0); ++i) queue.push_back(queued(i));
  const bool edits = state.range(1) == 1;
  for (auto _ : state) {
    state.PauseTiming();
    (void)t.db->queue_save_all(queue);
    std::vector<app_lib::db::DbQueueEntry> left(queue.begin() + 1, queue.end());
    for (std::size_t i = 0; i < left.size(); ++i) left[i].sort_order = static_cast<std::int64_t>(i);
    state.ResumeTiming();
    benchmark::DoNotOptimize(edits ? t.db->queue_delete(0, false) : t.db->queue_save_all(left));
  }
}
BENCHMARK(BM_QueueTakeHead)
    ->ArgNames({"queued", "edits"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

// The playout history search over a 100k-row as-run log: arg 0 finds 100 rows
// near the newest end, arg 1 matches nothing and so scans every row.
void BM_PlayoutLogQuerySearch(benchmark::State& state) {
  TempDb t;
  for (int i = 0; i < 100'000; ++i) {
    auto added =
        t.db->playout_log_append({"e" + std::to_string(i), "2026-05-01T10:00:00Z", "Song number " + std::to_string(i),
                                  "Artist " + std::to_string(i % 500), "Album " + std::to_string(i % 2000), 200.0, "A",
                                  "/m/" + std::to_string(i) + ".mp3", 1'700'000'000 + i});
    if (!added) {
      state.SkipWithError(added.error().c_str());
      return;
    }
  }
  const std::string search = state.range(0) == 0 ? "artist 42" : "no such text";
  for (auto _ : state) benchmark::DoNotOptimize(t.db->playout_log_query(100, search, {}, {}));
}
BENCHMARK(BM_PlayoutLogQuerySearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
