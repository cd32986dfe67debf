// Broadcast costs per second of programme: encode once and fan out (one output
// against six of the same encoder, MP3 and Opus: the ratio should stay near 1), MP3
// and Opus encoding speed against the `lame` and `opusenc` command lines on the same
// input in the same run, and how long a stop takes while a server is down.
// bench/broadcast_fanout.sh measures the fan-out as whole processes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <thread>

#include "broadcast/pipeline.h"
#include "broadcast/encoders/mp3/encoder.h"
#include "broadcast/encoders/opus/encoder.h"

using namespace app_lib;
using namespace app_lib::broadcast;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 1024;

std::vector<float> tone_block(std::size_t offset) {
  std::vector<float> s(kBlock * 2);
  for (std::size_t i = 0; i < kBlock; ++i)
    s[2 * i] = s[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 440.0 * double(offset + i) / kRate));
  return s;
}

// Accepts every packet, as a connected server would.
class NullOutput : public broadcast::EncodedSink {
 public:
  const std::string& id() const override { return id_; }
  broadcast::Status start() override { return {}; }
  broadcast::Status send_encoded(std::span<const std::uint8_t> b) override {
    benchmark::DoNotOptimize(b.data());
    return {};
  }
  void stop() override {}

 private:
  std::string id_ = "null";
};

// One second of programme per iteration through the pipeline's feeding thread.
// range(1): 0 for MP3, 1 for Opus.
void BM_PipelineSecondOfProgramme(benchmark::State& state) {
  const int outputs = static_cast<int>(state.range(0));
  const bool opus = state.range(1) == 1;
  std::unique_ptr<broadcast::Encoder> encoder;
  if (opus)
    encoder = std::make_unique<encoders::opus::OpusEncoder>(128);
  else
    encoder = std::make_unique<encoders::mp3::Mp3Encoder>(128, 3);
  broadcast::BroadcastPipeline p(std::move(encoder), kRate, 2);
  for (int i = 0; i < outputs; ++i)
    p.add_encoded_output_full("o" + std::to_string(i), "O", broadcast::OutputKind::Icecast, {},
                              std::make_unique<NullOutput>());
  (void)p.start();
  std::this_thread::sleep_for(50ms);  // workers on air
  std::vector<broadcast::AudioFrame> second;
  for (std::size_t off = 0; off < kRate; off += kBlock) second.push_back({tone_block(off), kRate, 2});
  for (auto _ : state) {
    for (const auto& f : second) p.process_frame(f);
  }
  p.stop();
  state.SetLabel(std::string(opus ? "opus, " : "mp3, ") + std::to_string(outputs) + " output(s)");
}
BENCHMARK(BM_PipelineSecondOfProgramme)
    ->Args({1, 0})
    ->Args({6, 0})
    ->Args({1, 1})
    ->Args({6, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// 20 s of tone, and the same samples as a 16-bit WAV file for the command lines.
std::vector<float> twenty_seconds() {
  std::vector<float> all;
  for (std::size_t off = 0; off < kRate * 20; off += kBlock) {
    auto b = tone_block(off);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

void write_wav(const std::filesystem::path& wav, const std::vector<float>& all) {
  std::ofstream f(wav, std::ios::binary);
  auto put32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data = static_cast<std::uint32_t>(all.size() * 2);
  f.write("RIFF", 4);
  put32(36 + data);
  f.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(2);
  put32(kRate);
  put32(kRate * 4);
  put16(4);
  put16(16);
  f.write("data", 4);
  put32(data);
  for (float s : all) put16(static_cast<std::uint16_t>(broadcast::to_i16(s)));
}

// Our encoder on 20 s of tone against a command line on the same samples, run after
// run: real-time factors of both.
template <class MakeEncoder>
void against_command_line(benchmark::State& state, MakeEncoder make, const std::string& name,
                          const std::string& command) {
  constexpr std::size_t kSeconds = 20;
  const auto all = twenty_seconds();
  auto dir = std::filesystem::temp_directory_path() / ("velko-" + name + "-bench");
  std::filesystem::create_directories(dir);
  auto wav = dir / "in.wav", out = dir / "out";
  write_wav(wav, all);
  double ours_s = 0, cli_s = 0;
  int runs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto enc = make();
    enc->init(kRate, 2);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < all.size(); i += kBlock * 2)
      bytes += enc->encode(std::span(all).subspan(i, std::min(kBlock * 2, all.size() - i))).size();
    bytes += enc->flush().size();
    benchmark::DoNotOptimize(bytes);
    auto t1 = std::chrono::steady_clock::now();
    std::string cmd = command + " '" + wav.string() + "' '" + out.string() + "'";
    int rc = std::system(cmd.c_str());
    auto t2 = std::chrono::steady_clock::now();
    if (rc != 0) {
      state.SkipWithError((name + " command line not available").c_str());
      break;
    }
    ours_s += std::chrono::duration<double>(t1 - t0).count();
    cli_s += std::chrono::duration<double>(t2 - t1).count();
    ++runs;
  }
  if (runs) {
    state.counters["ours_x_realtime"] = kSeconds * runs / ours_s;
    state.counters[name + "_cli_x_realtime"] = kSeconds * runs / cli_s;
  }
  std::filesystem::remove_all(dir);
}

void BM_Mp3AgainstLameCommandLine(benchmark::State& state) {
  against_command_line(
      state, [] { return std::make_unique<encoders::mp3::Mp3Encoder>(128, 3); }, "lame", "lame --silent -b 128 -q 3");
}
BENCHMARK(BM_Mp3AgainstLameCommandLine)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same bit rate, 20 ms frames and constant bit rate as ours.
void BM_OpusAgainstOpusencCommandLine(benchmark::State& state) {
  against_command_line(
      state, [] { return std::make_unique<encoders::opus::OpusEncoder>(128); }, "opusenc",
      "opusenc --quiet --hard-cbr --bitrate 110.4 --framesize 20");
}
BENCHMARK(BM_OpusAgainstOpusencCommandLine)->Unit(benchmark::kMillisecond)->Iterations(3);

// A server that went away after the stream began: every send and start fails.
class LostServerOutput : public broadcast::EncodedSink {
 public:
  explicit LostServerOutput(std::shared_ptr<std::atomic<bool>> down) : down_(std::move(down)) {}
  const std::string& id() const override { return id_; }
  broadcast::Status start() override {
    if (*down_) return std::unexpected(std::string("Connection refused"));
    return {};
  }
  broadcast::Status send_encoded(std::span<const std::uint8_t>) override {
    if (*down_) return std::unexpected(std::string("Server closed connection (EOF)"));
    return {};
  }
  void stop() override {}

 private:
  std::shared_ptr<std::atomic<bool>> down_;
  std::string id_ = "lost";
};

// How long stop() takes while the output waits to reconnect with a full queue (64
// MP3 packets and the flushed tail), at the worker's real timing. The goal: within
// 50 ms (one wait slice); draining the queue one packet per slice took 3.2 s.
void BM_StopWhileTheServerIsDown(benchmark::State& state) {
  std::vector<broadcast::AudioFrame> blocks;
  for (std::size_t off = 0; off < kRate * 3; off += kBlock) blocks.push_back({tone_block(off), kRate, 2});
  for (auto _ : state) {
    auto down = std::make_shared<std::atomic<bool>>(false);
    broadcast::BroadcastPipeline p(std::make_unique<encoders::mp3::Mp3Encoder>(128, 3), kRate, 2);
    p.add_encoded_output_full("lost", "Lost", broadcast::OutputKind::Icecast, {},
                              std::make_unique<LostServerOutput>(down));
    (void)p.start();
    auto health = [&] { return p.output_health_snapshots().at(0); };
    while (health().state != broadcast::OutputState::OnAir) std::this_thread::sleep_for(1ms);
    *down = true;
    std::size_t next = 0;
    while (health().state != broadcast::OutputState::Reconnecting) p.process_frame(blocks[next++ % blocks.size()]);
    while (health().dropped_frames == 0) p.process_frame(blocks[next++ % blocks.size()]);
    auto t0 = std::chrono::steady_clock::now();
    p.stop();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}
BENCHMARK(BM_StopWhileTheServerIsDown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
