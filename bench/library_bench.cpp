// Media library speed: scanning 2000 generated files against a plain TagLib
// read loop over the same files (the floor any scan pays), and search latency
// over 100k rows (full-text match and the sorted listing).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <taglib/fileref.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "library/media_library.h"

namespace fs = std::filesystem;
using app_lib::library::MediaLibrary;
using app_lib::library::TrackFilter;

namespace {

constexpr int kScanFiles = 2000;
constexpr int kSearchRows = 100000;

// The directory is made on the first call and kept in a function-local static, so all fixtures of
// one process share it. mkdtemp writes the final name over the X's, which is why the template is a
// writable array and not a string literal.
fs::path bench_root() {
  static fs::path root = [] {
    char tmpl[] = "/tmp/velko-library-bench-XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }();
  return root;
}

// Runs a program without a shell, so an argument with a space, such as "title=Seed mp3", arrives
// as one argument. True means a normal exit with status 0; death by a signal counts as failure.
bool run(std::vector<std::string> argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    // execvp needs a null pointer after the last argument. The pointers refer to the strings in
    // argv, which stay alive until the exec replaces the process.
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the atexit handlers and stdio buffers inherited
    // from the parent, which exit would run and flush a second time.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One short tagged file per format, copied under many names.
const std::vector<fs::path>& scan_files() {
  // Built once by whichever benchmark asks first. Both callers ask before their timing loop, so
  // encoding and copying stay out of the figures.
  static std::vector<fs::path> files = [] {
    fs::path dir = bench_root() / "music";
    fs::create_directories(dir);
    std::vector<fs::path> seeds;
    for (std::string ext : {"mp3", "flac", "ogg", "wav", "m4a"}) {
      fs::path seed = bench_root() / ("seed." + ext);
      run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=3", "-metadata",
           "title=Seed " + ext, "-metadata", "artist=Bench", "-metadata", "album=Scan", seed.string()});
      seeds.push_back(seed);
    }
    std::vector<fs::path> out;
    // The formats take turns by index, 400 files each: file 7 uses seed 7 % 5 = 2 and becomes
    // f7.ogg.
    for (int i = 0; i < kScanFiles; ++i) {
      const fs::path& seed = seeds[i % seeds.size()];
      fs::path copy = dir / ("f" + std::to_string(i) + seed.extension().string());
      fs::copy_file(seed, copy, fs::copy_options::overwrite_existing);
      out.push_back(copy);
    }
    return out;
  }();
  return files;
}

void BM_ScanFolder(benchmark::State& state) {
  const auto& files = scan_files();
  int round = 0;
  for (auto _ : state) {
    // Every iteration scans into a new database, so no rows of the previous one can shorten the
    // work. Creating it happens while the clock is stopped.
    state.PauseTiming();
    fs::path db = bench_root() / ("scan" + std::to_string(round++) + ".db");
    auto lib = MediaLibrary::open(db);
    state.ResumeTiming();
    // The seeds and the databases lie in the root beside "music", so the scan walks the copies
    // alone.
    auto r = (*lib)->scan_paths({bench_root() / "music"}, {});
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
// The count is fixed at one pass; otherwise the benchmark library would repeat the scan until its
// minimum time is reached.
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TagLibReadLoop(benchmark::State& state) {
  const auto& files = scan_files();
  for (auto _ : state) {
    for (const auto& f : files) {
      // The second argument makes TagLib read the audio properties too, such as the duration, and
      // not just the tags.
      TagLib::FileRef ref(f.c_str(), true);
      if (!ref.isNull() && ref.tag()) benchmark::DoNotOptimize(ref.tag()->title().size());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
BENCHMARK(BM_TagLibReadLoop)->Unit(benchmark::kMillisecond)->Iterations(1);

std::shared_ptr<MediaLibrary> search_library() {
  static std::shared_ptr<MediaLibrary> lib = [] {
    fs::path db = bench_root() / "search.db";
    // Shared: the rows are loaded over a second connection beside it.
    auto opened = MediaLibrary::open(db);
    // Opening the library comes first because the insert below needs the tracks table to exist.
    sqlite3* raw = nullptr;
    sqlite3_open(db.c_str(), &raw);
    const std::string words =
        R"('["alpha","beat","cloud","drive","echo","fire","glass","heart","island","jungle","kite","love"]')";
    // Row 25 gets word 25 % 12 = 1 and word (25 / 12) % 12 = 2, so its title is "beat cloud 25".
    // The word pairs repeat every 144 rows. A single INSERT is also a single transaction, which
    // avoids a commit per row.
    std::string sql = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                      std::to_string(kSearchRows) +
                      ") INSERT INTO tracks (path, title, artist, album, duration_secs, added_at) "
                      "SELECT '/music/' || i || '.mp3', json_extract(" +
                      words +
                      ", '$[' || (i % 12) || ']') || ' ' || "
                      "json_extract(" +
                      words +
                      ", '$[' || ((i / 12) % 12) || ']') || ' ' || i, "
                      "'Artist ' || (i % 997), 'Album ' || (i % 4999), 60 + i % 300, i FROM n";
    char* err = nullptr;
    if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) std::abort();
    sqlite3_close(raw);
    return *opened;
  }();
  return lib;
}

void BM_SearchFullText(benchmark::State& state) {
  auto lib = search_library();
  for (auto _ : state) {
    auto hits = lib->search({.query = "beat heart"});
    // The two words share a title in rows 19 and 85 of every 144, 1389 rows in all, so a count of
    // 200 shows a result limit at work and not a shortage of matches.
    if (!hits || hits->size() != 200) state.SkipWithError("expected 200 hits");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SearchFullText)->Unit(benchmark::kMillisecond);

void BM_SearchPrefix(benchmark::State& state) {
  auto lib = search_library();
  // Only "jungle" starts with "jun". It is in 23 of every 144 titles, so the prefix covers about
  // 16,000 rows.
  for (auto _ : state) benchmark::DoNotOptimize(lib->search({.query = "jun*"}));
}
BENCHMARK(BM_SearchPrefix)->Unit(benchmark::kMillisecond);

void BM_ListingByArtist(benchmark::State& state) {
  auto lib = search_library();
  // Without a query the listing draws on all 100,000 rows. There are 997 artist names, so each is
  // shared by about 100 rows.
  for (auto _ : state) benchmark::DoNotOptimize(lib->search({.sort = "artist", .limit = 1000}));
}
BENCHMARK(BM_ListingByArtist)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// ---- The search row of bench/peer_costs.py, in process: the same 2,000-row shape and the
// same 20 queries, split into what SQLite itself costs (the floor the peer pays), the
// library's search, and the answer text the command writes.

constexpr std::array<const char*, 20> kPeerQueries = {
    "river", "night",     "blue station", "morning", "city",        "echo",     "summer radio",
    "light", "band",      "song 12*",     "album",   "river night", "blue",     "station",
    "radio", "echo band", "song",         "summer",  "light song",  "city band"};

// Returns the path and not an open library, so the plain SQLite benchmark and peer_library() can
// each open the same rows in their own way.
fs::path peer_library_file() {
  static fs::path db = [] {
    fs::path file = bench_root() / "peer-search.db";
    auto opened = MediaLibrary::open(file);
    if (!opened) std::abort();
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    const std::string words =
        R"('["river","night","blue","station","morning","city","echo","summer","radio","light"]')";
    // The parentheses around the index matter: || binds tighter than % and / in SQLite, so a bare
    // i % 10 would be split between the neighbouring strings.
    auto word = [&](const std::string& index) { return "json_extract(" + words + ", '$[' || (" + index + ") || ']')"; };
    // Counting from 0 to 1999 gives 2000 rows. Row 1234 is titled "morning station song 1234", by
    // "blue band 13", on "album 34".
    std::string sql =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) "
        "INSERT INTO tracks (path, title, artist, album, duration_secs, sample_rate, channels, added_at, bpm, "
        "loudness_lufs) SELECT printf('/music/library-2000/track-%04d.mp3', i), " +
        word("i % 10") + " || ' ' || " + word("(i / 10) % 10") + " || ' song ' || i, " + word("(i / 100) % 10") +
        " || ' band ' || (i % 37), 'album ' || (i % 50), 3.0240816326530613, 44100, 2, 1765900000000 + i, 120.5, "
        "-12.25 FROM n";
    char* err = nullptr;
    if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) std::abort();
    sqlite3_close(raw);
    return file;
  }();
  return db;
}

// What python's sqlite3 does for the peer: one kept statement, every column of every row
// read as text or number.
void BM_PeerSearchSqliteFloor(benchmark::State& state) {
  sqlite3* raw = nullptr;
  sqlite3_open(peer_library_file().c_str(), &raw);
  const char* sql =
      "SELECT t.id, t.path, t.title, t.artist, t.album, t.genres_json, t.year, t.duration_secs, t.sample_rate, "
      "t.channels, t.added_at, t.bpm, t.musical_key, t.loudness_lufs, t.energy, t.mood_tags_json, t.explicit, "
      "t.custom_tags_json, COALESCE(t.waveform_peaks_json, '[]') FROM tracks t JOIN tracks_fts f "
      "ON f.rowid = t.id WHERE tracks_fts MATCH ?1 ORDER BY rank LIMIT ?2 OFFSET ?3";
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw, sql, -1, &st, nullptr);
  for (auto _ : state) {
    for (const char* q : kPeerQueries) {
      // SQLITE_STATIC lets SQLite use the text without copying it, which holds here because the
      // queries are string literals.
      sqlite3_bind_text(st, 1, q, -1, SQLITE_STATIC);
      sqlite3_bind_int(st, 2, 200);
      sqlite3_bind_int(st, 3, 0);
      std::size_t bytes = 0;
      // The column count must match the 19 expressions of the SELECT. Text is copied into a string
      // as a client would; the sum merely keeps the reads from being optimised away.
      while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < 19; ++c) {
          if (sqlite3_column_type(st, c) == SQLITE_TEXT)
            bytes += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                 static_cast<std::size_t>(sqlite3_column_bytes(st, c)))
                         .size();
          else
            bytes += static_cast<std::size_t>(sqlite3_column_int64(st, c));
        }
      benchmark::DoNotOptimize(bytes);
      // A stepped statement must be reset before it takes new bindings, or the next query's bind
      // calls fail with SQLITE_MISUSE.
      sqlite3_reset(st);
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(raw);
}
BENCHMARK(BM_PeerSearchSqliteFloor)->Unit(benchmark::kMillisecond);

std::shared_ptr<MediaLibrary> peer_library() {
  static std::shared_ptr<MediaLibrary> lib = *MediaLibrary::open(peer_library_file());
  return lib;
}

// One iteration is all 20 queries, as in the SQLite floor, so the difference between the two times
// is what the library adds.
void BM_PeerSearchLibrary(benchmark::State& state) {
  auto lib = peer_library();
  for (auto _ : state)
    for (const char* q : kPeerQueries) benchmark::DoNotOptimize(lib->search({.query = q}));
}
BENCHMARK(BM_PeerSearchLibrary)->Unit(benchmark::kMillisecond);

// The search and the answer's text: the tracks as the command's JSON array, dumped.
void BM_PeerSearchAnswerText(benchmark::State& state) {
  auto lib = peer_library();
  for (auto _ : state)
    for (const char* q : kPeerQueries) {
      auto hits = lib->search({.query = q});
      app_lib::support::Json out = app_lib::support::Json::array();
      // Each track is moved into its JSON value, so hits must not be read after this loop.
      for (auto& t : *hits) out.push_back(app_lib::library::to_json(std::move(t)));
      // Compact output without indentation. The replace handler turns invalid UTF-8 into U+FFFD,
      // where the default would throw.
      benchmark::DoNotOptimize(out.dump(-1, ' ', false, app_lib::support::Json::error_handler_t::replace));
    }
}
BENCHMARK(BM_PeerSearchAnswerText)->Unit(benchmark::kMillisecond);

}  // namespace
