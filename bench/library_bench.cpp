// Media library speed: scanning 2000 generated files against a plain TagLib
// read loop over the same files (the floor any scan pays), and search latency
// over 100k rows (full-text match and the sorted listing).
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <taglib/fileref.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "library/media_library.h"

namespace fs = std::filesystem;
using app_lib::library::MediaLibrary;
using app_lib::library::TrackFilter;

namespace {

constexpr int kScanFiles = 2000;
constexpr int kSearchRows = 100000;

fs::path bench_root() {
  static fs::path root = [] {
    char tmpl[] = "/tmp/velko-library-bench-XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }();
  return root;
}

bool run(std::vector<std::string> argv) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One short tagged file per format, copied under many names.
const std::vector<fs::path>& scan_files() {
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
    state.PauseTiming();
    fs::path db = bench_root() / ("scan" + std::to_string(round++) + ".db");
    auto lib = MediaLibrary::open(db);
    state.ResumeTiming();
    auto r = (*lib)->scan_paths({bench_root() / "music"}, {});
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TagLibReadLoop(benchmark::State& state) {
  const auto& files = scan_files();
  for (auto _ : state) {
    for (const auto& f : files) {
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
    auto opened = MediaLibrary::open(db);
    sqlite3* raw = nullptr;
    sqlite3_open(db.c_str(), &raw);
    const std::string words =
        R"('["alpha","beat","cloud","drive","echo","fire","glass","heart","island","jungle","kite","love"]')";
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
    if (!hits || hits->size() != 200) state.SkipWithError("expected 200 hits");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SearchFullText)->Unit(benchmark::kMillisecond);

void BM_SearchPrefix(benchmark::State& state) {
  auto lib = search_library();
  for (auto _ : state) benchmark::DoNotOptimize(lib->search({.query = "jun*"}));
}
BENCHMARK(BM_SearchPrefix)->Unit(benchmark::kMillisecond);

void BM_ListingByArtist(benchmark::State& state) {
  auto lib = search_library();
  for (auto _ : state) benchmark::DoNotOptimize(lib->search({.sort = "artist", .limit = 1000}));
}
BENCHMARK(BM_ListingByArtist)->Unit(benchmark::kMillisecond);

}  // namespace
