// The cart wall: the cost of one render block with all 32 pads playing (as a fraction of
// the block's duration at 48 kHz, and heap calls per block, which must stay 0), and the
// time to load a 10 s pad from WAV and from MP3, beside `ffmpeg -i F -f f32le -` decoding
// the same file in the same run. The files are made once with ffmpeg in a temporary
// folder (or VELKO_BENCH_MEDIA_DIR).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/soundboard.h"
#include "audio/render.h"
#include "bench_support.h"
#include "counting_new.h"
#include "db/cart.h"

using namespace app_lib;
namespace fs = std::filesystem;

namespace {

// Ten seconds of a chord with some noise, at 44.1 kHz so that the load also converts the rate.
std::string make_pad(const std::string& name, std::vector<std::string> codec_args) {
  const fs::path dir = velko_bench::bench_media_dir("velko-soundboard-bench");
  fs::path out = dir / name;
  if (fs::exists(out)) return out.string();
  fs::create_directories(dir);
  std::vector<std::string> argv = {"ffmpeg",
                                   "-nostdin",
                                   "-y",
                                   "-loglevel",
                                   "error",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "aevalsrc=0.3*sin(2*PI*220*t)+0.2*sin(2*PI*330*t)+0.02*(random(0)-0.5)|"
                                   "0.3*sin(2*PI*221*t)+0.2*sin(2*PI*331*t)+0.02*(random(1)-0.5):s=44100:d=10"};
  argv.insert(argv.end(), codec_args.begin(), codec_args.end());
  argv.push_back(out.string());
  return velko_bench::run_program(argv) == 0 ? out.string() : std::string();
}

const std::string& wav_pad() {
  static const std::string path = make_pad("pad.wav", {"-c:a", "pcm_s16le"});
  return path;
}
const std::string& mp3_pad() {
  static const std::string path = make_pad("pad.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"});
  return path;
}

}  // namespace

// range(0): block frames.
static void BM_PadBusThirtyTwoPads(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  constexpr std::uint32_t rate = 48000;
  audio::RenderLinks links = audio::RenderLinks::fresh();
  auto voices = links.pads;
  // Half of them loop, half play once and are fired again when they end.
  for (std::size_t i = 0; i < audio::kMaxPads; ++i) {
    std::vector<float> s(2 * rate * 5);
    for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<float>(((k + i) % 101) / 101.0 - 0.5) * 0.02f;
    voices->players[i].install(audio::PadSound::of(std::make_shared<const std::vector<float>>(std::move(s))),
                               i % 2 == 0, 1.0f);
    voices->players[i].trigger();
  }
  audio::ProgramRenderer renderer(rate, 2, links);
  std::vector<float> device(2 * frames);
  renderer.render(device.data(), device.size());

  const std::uint64_t before = velko_bench::g_allocations.load();
  for (auto _ : state) {
    renderer.render(device.data(), device.size());
    benchmark::DoNotOptimize(device.data());
    for (auto& v : voices->players)
      if (!v.playing()) v.trigger();
  }
  const double blocks = static_cast<double>(state.iterations());
  state.counters["allocs_per_block"] = static_cast<double>(velko_bench::g_allocations.load() - before) / blocks;
  state.counters["budget_fraction"] = benchmark::Counter(
      static_cast<double>(frames) / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PadBusThirtyTwoPads)->Arg(512)->Arg(256)->Arg(1024);

// A pad loaded into its slot as create_cart_pad does it (decode, rate conversion, checks), then freed.
static void pad_load(benchmark::State& state, const std::string& path) {
  if (path.empty()) return state.SkipWithError("could not make the test file");
  app::Soundboard board(std::make_shared<audio::PadVoices>(), [] { return 48000u; });
  db::DbCartPad pad;
  pad.id = "bench";
  pad.file_path = path;
  for (auto _ : state) {
    auto loaded = board.load_pad_into_slot(pad);
    if (!loaded) return state.SkipWithError(loaded.error().c_str());
    board.evict_pad_slot("bench");
  }
}

// The same file decoded to float by the ffmpeg program, as a whole process.
static void ffmpeg_decode(benchmark::State& state, const std::string& path) {
  if (path.empty()) return state.SkipWithError("could not make the test file");
  for (auto _ : state)
    if (velko_bench::run_program({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "f32le", "-"},
                                 {.quiet_output = true}) != 0)
      return state.SkipWithError("ffmpeg failed");
}

static void BM_PadLoadWav(benchmark::State& state) {
  pad_load(state, wav_pad());
}
static void BM_PadLoadMp3(benchmark::State& state) {
  pad_load(state, mp3_pad());
}
static void BM_FfmpegDecodeWav(benchmark::State& state) {
  ffmpeg_decode(state, wav_pad());
}
static void BM_FfmpegDecodeMp3(benchmark::State& state) {
  ffmpeg_decode(state, mp3_pad());
}
BENCHMARK(BM_PadLoadWav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegDecodeWav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PadLoadMp3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegDecodeMp3)->Unit(benchmark::kMillisecond)->UseRealTime();
