// Smart playlist evaluation over a 100k-track library: a three-group rule set (plain),
// the same with its repeat windows against 10k playout rows (filtered), and, as the
// floor, the bare SQL of the three groups' hard rules run through SQLite directly on
// the same file (literal values, same order and limit, rows stepped and read).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "app/engine_storage.h"
#include "app/events.h"
#include "app/engine_worker.h"
#include "app/library_service.h"
#include "app/smart_playlists.h"
#include "db/velko_db.h"
#include "library/media_library.h"
#include "support/timestamps.h"

namespace fs = std::filesystem;
using namespace app_lib;

namespace {

constexpr int kTracks = 100000;
constexpr int kPlayoutRows = 10000;
constexpr std::int64_t kDay = 86'400'000;

// Aborts on the first failed statement, because timings over a half-filled database would look
// valid and mean nothing.
void exec(sqlite3* db, const std::string& statement) {
  char* err = nullptr;
  if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    fmt::print(stderr, "bench setup: {}\n", err ? err : "");
    std::abort();
  }
}

// Read once and then frozen, so the seeded added_at values and the cut-off in bare_queries come
// from the same instant. A track seeded exactly 14 days back equals the cut-off and passes its >=;
// with a moving clock it would drop out.
std::int64_t now_ms() {
  static std::int64_t now = support::unix_millis_now();
  return now;
}

// The same three groups as the rule set below, as plain SQL.
std::vector<std::string> bare_queries() {
  // With the seeded data each query has more matches than the limit: three of the five genre lists
  // and 31 of the 120 tempos give about 15,500 tracks, 15 of the 60 ages about 25,000, and the
  // non-explicit tracks alone about 75,000. One iteration therefore reads 3 * 10,000 rows.
  const char* order = " ORDER BY title COLLATE NOCASE ASC LIMIT 10000";
  return {
      std::string("SELECT path, title, artist, album, duration_secs, bpm, musical_key, loudness_lufs, energy FROM "
                  "tracks WHERE (EXISTS (SELECT 1 FROM json_each(genres_json) WHERE value IN ('rock', 'pop')) AND bpm "
                  "BETWEEN 100.0 AND 130.0)") +
          order,
      fmt::format("SELECT path, title, artist, album, duration_secs, bpm, musical_key, loudness_lufs, energy FROM "
                  "tracks WHERE (added_at >= {}){}",
                  now_ms() - 14 * kDay, order),
      std::string("SELECT path, title, artist, album, duration_secs, bpm, musical_key, loudness_lufs, energy FROM "
                  "tracks WHERE (explicit = 0 OR title LIKE '%7%')") +
          order,
  };
}

library::smart::SmartPlaylistUpdate rule_set(bool windows) {
  using namespace library::smart;
  auto c = [](RuleField f, RuleOperator op, std::string v, ConditionMode m = ConditionMode::Hard,
              std::optional<std::string> v2 = {}) { return RuleCondition{f, op, std::move(v), std::move(v2), m, 1.0}; };
  SmartPlaylistUpdate u;
  u.name = "Bench";
  // The soft conditions (artist, tempo above 120, key) have no counterpart in bare_queries. A
  // change to a hard condition here has to be repeated there.
  u.rule_groups = {
      RuleGroup{GroupLogic::And,
                {c(RuleField::Genres, RuleOperator::IsOneOf, "rock, pop"),
                 c(RuleField::Bpm, RuleOperator::Between, "100", ConditionMode::Hard, "130"),
                 c(RuleField::Artist, RuleOperator::Contains, "1", ConditionMode::Soft)},
                5},
      RuleGroup{GroupLogic::And,
                {c(RuleField::AddedAtDays, RuleOperator::LessThan, "14"),
                 c(RuleField::Bpm, RuleOperator::GreaterThan, "120", ConditionMode::Soft)},
                3},
      RuleGroup{GroupLogic::Or,
                {c(RuleField::Explicit, RuleOperator::Is, "false"), c(RuleField::Title, RuleOperator::Contains, "7"),
                 c(RuleField::MusicalKey, RuleOperator::IsOneOf, "8A, 9A", ConditionMode::Soft)},
                2},
  };
  if (windows) u.behaviour = {60, 120, false};
  return u;
}

// Member order matters: library is constructed from events and worker, and smart from storage and
// library, so each comes after what it uses and is destroyed before it.
struct Studio {
  fs::path dir;
  app::Events events;
  support::BackgroundWorker worker{app::engine_worker_lanes()};
  app::EngineStorage storage{events.slot()};
  app::LibraryService library{events, worker};
  app::SmartPlaylists smart{storage, library};
  std::string plain_id, filtered_id;

  // Each database file is first created by its own class, so that the tables exist, then filled
  // through plain SQLite, and only then opened for the services. The results of the two bare
  // checks are temporaries, gone before the next step.
  Studio() {
    char tmpl[] = "/tmp/velko-smart-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    // The rows go in over a connection of their own before the studio's exclusive opens.
    if (!library::MediaLibrary::open(dir / "library.db")) std::abort();
    seed_tracks();
    library.open((dir / "library.db").string());
    if (!db::VelkoDb::open(dir)) std::abort();
    seed_playout();
    auto db = db::VelkoDb::open(dir);
    if (!db) std::abort();
    storage.set_database(*db);
    smart.build(*db);
    plain_id = smart.create("plain", "")->id;
    filtered_id = smart.create("filtered", "")->id;
    (void)smart.update(plain_id, rule_set(false));
    (void)smart.update(filtered_id, rule_set(true));
  }
  ~Studio() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  void seed_tracks() {
    sqlite3* db = nullptr;
    sqlite3_open((dir / "library.db").c_str(), &db);
    // One transaction for all the rows; without it SQLite would commit each of the 100,000 inserts
    // on its own.
    exec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO tracks (path, title, artist, genres_json, added_at, bpm, musical_key, explicit, "
                       "duration_secs) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 200)",
                       -1, &st, nullptr);
    // The fixed seed gives the same genres, tempos, ages and flags on every run, so timings stay
    // comparable.
    std::mt19937 rng(7);
    const char* genres[] = {R"(["rock"])", R"(["pop"])", R"(["jazz"])", R"(["rock","pop"])", R"(["dance"])"};
    for (int i = 0; i < kTracks; ++i) {
      auto path = fmt::format("/music/{}/{}.mp3", i % 300, i);
      auto title = fmt::format("Track {}", i);
      auto artist = fmt::format("Artist {}", i % 2000);
      // i = 7 gives 8A and i = 8 gives 9B. As 12 is even, even numbers pair only with A and odd
      // ones with B, so twelve keys occur.
      auto key = fmt::format("{}{}", 1 + i % 12, i % 2 ? 'A' : 'B');
      sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 3, artist.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 4, genres[rng() % 5], -1, SQLITE_STATIC);
      sqlite3_bind_int64(st, 5, now_ms() - static_cast<std::int64_t>(rng() % 60) * kDay);
      sqlite3_bind_double(st, 6, 60 + rng() % 120);
      sqlite3_bind_text(st, 7, key.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 8, rng() % 4 == 0);
      sqlite3_step(st);
      // A stepped statement must be reset before it takes new bindings.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
    sqlite3_close(db);
  }

  void seed_playout() {
    sqlite3* db = nullptr;
    sqlite3_open((dir / "velko.db").c_str(), &db);
    exec(db, "BEGIN");
    std::int64_t now = now_ms() / 1000;
    // i * 7 is at most 69,993, below kTracks, so the rows name 10,000 different tracks. The folder
    // follows the same rule as in seed_tracks: i = 100 gives /music/100/700.mp3. The times lie
    // within the last two hours, in seconds where tracks use milliseconds.
    for (int i = 0; i < kPlayoutRows; ++i)
      exec(db, fmt::format("INSERT INTO playout_log (entry_id, timestamp_utc, artist, path, played_at_unix_secs) "
                           "VALUES ('{0}', 't', 'Artist {1}', '/music/{2}/{3}.mp3', {4})",
                           i, i % 2000, (i * 7) % 300, (i * 7) % kTracks, now - (i % 7200)));
    exec(db, "COMMIT");
    sqlite3_close(db);
  }
};

// Built on the first call and shared by the benchmarks, which fetch it before their timed loops.
// Google Benchmark may call a benchmark function several times to settle its iteration count, and
// the seeding must not be repeated for that.
Studio& studio() {
  static Studio s;
  return s;
}

void BM_EvaluateRules3Groups(benchmark::State& state) {
  auto& s = studio();
  for (auto _ : state) {
    auto r = s.smart.evaluate(s.plain_id);
    if (!r || r->empty()) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EvaluateRules3Groups)->Unit(benchmark::kMillisecond);

void BM_EvaluateFiltered10kPlayout(benchmark::State& state) {
  auto& s = studio();
  for (auto _ : state) {
    auto r = s.smart.evaluate_filtered(s.filtered_id);
    if (!r || r->empty()) state.SkipWithError("evaluation failed");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EvaluateFiltered10kPlayout)->Unit(benchmark::kMillisecond);

void BM_BareSqlOfTheHardRules(benchmark::State& state) {
  auto& s = studio();
  sqlite3* db = nullptr;
  sqlite3_open_v2((s.dir / "library.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  auto queries = bare_queries();
  for (auto _ : state) {
    std::size_t rows = 0;
    for (const auto& q : queries) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) {
        // Nine is the number of columns in each SELECT of bare_queries.
        for (int c = 0; c < 9; ++c) benchmark::DoNotOptimize(sqlite3_column_text(st, c));
        ++rows;
      }
      sqlite3_finalize(st);
    }
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_close(db);
}
BENCHMARK(BM_BareSqlOfTheHardRules)->Unit(benchmark::kMillisecond);

}  // namespace
