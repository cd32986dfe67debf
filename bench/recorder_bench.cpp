// What recording costs the recorder thread: one second of programme (100 blocks of
// 10 ms, 48 kHz stereo) into a WAV or an MP3 program file while the compliance logger
// writes the same blocks to its own MP3 segment; and the playout log read as the page
// reads it (the 200 newest, and the whole CSV export) over 100k rows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/playout_log.h"
#include "broadcast/recorder/compliance.h"
#include "broadcast/recorder/stream_file_writer.h"
#include "db/velko_db.h"

namespace {

namespace fs = std::filesystem;
namespace rec = app_lib::broadcast::recorder;

struct TempFolder {
  TempFolder() {
    std::string templ = (fs::temp_directory_path() / "velko-recorder-bench.XXXXXX").string();
    root = ::mkdtemp(templ.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

app_lib::support::Frame tone_block() {
  app_lib::support::Frame f;
  f.sample_rate = 48000;
  f.channels = 2;
  f.samples.resize(960);
  for (std::size_t i = 0; i < 480; ++i)
    f.samples[2 * i] = f.samples[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * i / 48000.0));
  return f;
}

// Arg 0: WAV program file; arg 1: MP3 at 192 kb/s. The compliance logger runs beside it.
void BM_RecorderSecondOfProgramme(benchmark::State& state) {
  TempFolder t;
  const auto format = state.range(0) == 0 ? rec::RecordingFormat::Wav : rec::RecordingFormat::Mp3;
  auto program = rec::StreamFileWriter::create(t.root / "show.file", format, 48000, 2, 192);
  if (!program) {
    state.SkipWithError(program.error().c_str());
    return;
  }
  rec::RecorderCells cells;
  rec::RecorderEnvironment env;
  rec::ComplianceLogger compliance(cells, env);
  app_lib::broadcast::ComplianceLoggerConfig c;
  c.enabled = true;
  c.folder = (t.root / "compliance").string();
  c.format = "mp3";
  c.min_disk_free_mb = 0;
  compliance.configure(c);
  const auto block = tone_block();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      benchmark::DoNotOptimize((*program)->write_samples(block.samples));
      compliance.write(block);
    }
  }
  state.SetLabel(state.range(0) == 0 ? "wav + compliance mp3" : "mp3 + compliance mp3");
  compliance.close();
}
BENCHMARK(BM_RecorderSecondOfProgramme)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct FilledLog {
  FilledLog() {
    db = *app_lib::db::VelkoDb::open(folder.root / "velko");
    for (int i = 0; i < 100'000; ++i)
      (void)db->playout_log_append({"e" + std::to_string(i), "2026-05-01T10:00:00.000Z",
                                    "Song, \"number\" " + std::to_string(i), "Artist " + std::to_string(i % 500),
                                    "Album " + std::to_string(i % 2000), 200.0 + i % 60, "loop",
                                    "/m/" + std::to_string(i) + ".mp3", 1'700'000'000 + i});
    log.set_db(db);
  }
  TempFolder folder;
  std::shared_ptr<app_lib::db::VelkoDb> db;
  app_lib::app::PlayoutLog log;
};

void BM_PlayoutLogNewest200(benchmark::State& state) {
  FilledLog f;
  for (auto _ : state) benchmark::DoNotOptimize(f.log.query_entries(200, std::nullopt, std::nullopt, std::nullopt));
}
BENCHMARK(BM_PlayoutLogNewest200)->Unit(benchmark::kMillisecond);

void BM_PlayoutLogCsvExport100k(benchmark::State& state) {
  FilledLog f;
  for (auto _ : state) benchmark::DoNotOptimize(f.log.export_csv_filtered(std::nullopt, std::nullopt));
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_PlayoutLogCsvExport100k)->Unit(benchmark::kMillisecond);

}  // namespace
