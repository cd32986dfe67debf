// Whole-file load of a 5-minute track as a deck does it: decode, then convert to
// 48 kHz stereo. The test files are made once with ffmpeg in a temporary folder
// (or taken from VELKO_BENCH_MEDIA_DIR, to compare with ffmpeg on the same files:
//   ffmpeg -i FILE -f f32le -ar 48000 -ac 2 - > /dev/null).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "media/decoder.h"
#include "media/engine_rate_decode.h"
#include "media/resampler.h"
#include "media/waveform.h"

namespace {

namespace fs = std::filesystem;

const fs::path& media_dir() {
  static const fs::path& dir = *new fs::path(velko_bench::bench_media_dir("velko-decode-bench"));
  return dir;
}

// Five minutes of a chord with a slow tremolo and some noise, so that the codecs do real work.
std::string make_track(const std::string& name, std::vector<std::string> codec_args) {
  fs::path out = media_dir() / name;
  if (fs::exists(out)) return out.string();
  fs::create_directories(media_dir());
  std::vector<std::string> argv = {
      "ffmpeg",
      "-nostdin",
      "-y",
      "-loglevel",
      "error",
      "-f",
      "lavfi",
      "-i",
      "aevalsrc=(0.3*sin(2*PI*220*t)+0.2*sin(2*PI*330*t)+0.1*sin(2*PI*440*t))*(0.6+0.4*sin(2*PI*0.5*t))"
      "+0.02*(random(0)-0.5)|(0.3*sin(2*PI*221*t)+0.2*sin(2*PI*331*t))*(0.6+0.4*cos(2*PI*0.5*t))"
      "+0.02*(random(1)-0.5):s=44100:d=300"};
  argv.insert(argv.end(), codec_args.begin(), codec_args.end());
  argv.push_back(out.string());
  if (velko_bench::run_program(argv) != 0) return {};
  return out.string();
}

void load(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("could not make the test file");
    return;
  }
  std::size_t frames = 0;
  for (auto _ : state) {
    auto decoded = app_lib::media::decode_audio_file(path);
    if (!decoded) {
      state.SkipWithError(decoded.error().c_str());
      return;
    }
    auto stereo = app_lib::media::to_engine_rate(*decoded, 48000);
    decoded->samples = {};
    frames = stereo->size() / 2;
    benchmark::DoNotOptimize(stereo->data());
  }
  state.counters["audio_s"] = static_cast<double>(frames) / 48000.0;
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}

// The deck's own road: blocks converted to 48 kHz as they come.
void load_at_engine_rate(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("could not make the test file");
    return;
  }
  std::size_t frames = 0;
  for (auto _ : state) {
    auto stereo = app_lib::media::decode_at_engine_rate(path, 48000);
    if (!stereo) {
      state.SkipWithError(stereo.error().c_str());
      return;
    }
    frames = stereo->size() / 2;
    benchmark::DoNotOptimize(stereo->data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DeckLoadMp3(benchmark::State& state) {
  load_at_engine_rate(state, make_track("five-minutes.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}));
}
void BM_DeckLoadFlac(benchmark::State& state) {
  load_at_engine_rate(state, make_track("five-minutes.flac", {"-c:a", "flac", "-sample_fmt", "s16"}));
}
void BM_DeckLoadM4a(benchmark::State& state) {
  load_at_engine_rate(state, make_track("five-minutes.m4a", {"-c:a", "aac", "-b:a", "192k"}));
}
void BM_DeckLoadWav(benchmark::State& state) {
  load_at_engine_rate(state, make_track("five-minutes.wav", {"-c:a", "pcm_s16le"}));
}

void BM_LoadMp3FiveMinutes(benchmark::State& state) {
  load(state, make_track("five-minutes.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}));
}
// Without the info header the container only estimates the length from the bit rate.
void BM_LoadMp3NoInfoHeaderFiveMinutes(benchmark::State& state) {
  load(state, make_track("five-minutes-noxing.mp3", {"-c:a", "libmp3lame", "-b:a", "192k", "-write_xing", "0"}));
}
void BM_LoadFlacFiveMinutes(benchmark::State& state) {
  load(state, make_track("five-minutes.flac", {"-c:a", "flac", "-sample_fmt", "s16"}));
}

// The overview of a track whose container states its length: a streaming pass.
void BM_WaveformFlacFiveMinutes(benchmark::State& state) {
  const auto path = make_track("five-minutes.flac", {"-c:a", "flac", "-sample_fmt", "s16"});
  for (auto _ : state) {
    auto peaks = app_lib::media::generate_waveform(path, 800);
    if (!peaks) {
      state.SkipWithError(peaks.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(peaks->data());
  }
}

}  // namespace

BENCHMARK(BM_DeckLoadMp3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeckLoadFlac)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeckLoadM4a)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeckLoadWav)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WaveformFlacFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);

// Three loads for the time of one; the single-load variants serve whole-process
// comparisons of time and peak memory with ffmpeg (--benchmark_filter=.../iterations:1$).
BENCHMARK(BM_LoadMp3FiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadMp3FiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadMp3NoInfoHeaderFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadMp3NoInfoHeaderFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadFlacFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadFlacFiveMinutes)->Unit(benchmark::kMillisecond)->Iterations(1);
