#include <benchmark/benchmark.h>

#include <vector>

#include "app/settings.h"
#include "support/frame_channel.h"
#include "support/json_record.h"
#include "support/sample_ring.h"

using namespace app_lib;

// Stored settings are parsed on every get_settings and by several engine readers.
static void BM_ReadAppSettingsText(benchmark::State& state) {
  std::string text = settings::write_app_settings_text(settings::AppSettings{});
  for (auto _ : state) benchmark::DoNotOptimize(support::read_json_text<settings::AppSettings>(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadAppSettingsText);

// A large stored value (e.g. waveform peaks) through the position-tracking parser.
static void BM_ParseLargeArray(benchmark::State& state) {
  support::Json peaks = support::Json::array();
  for (int i = 0; i < 10000; ++i) peaks.push_back(support::json_f32(static_cast<float>(i % 977) / 977.0f));
  std::string text = support::dump_json_text(peaks);
  for (auto _ : state) benchmark::DoNotOptimize(support::parse_json_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLargeArray);

// One stereo block of 512 frames sample by sample, as the capture callbacks push.
static void BM_SampleRingPushPop(benchmark::State& state) {
  auto [producer, consumer] = support::make_sample_ring(48000);
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) producer.push(0.5f);
    for (int i = 0; i < 1024; ++i) benchmark::DoNotOptimize(consumer.pop());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_SampleRingPushPop);

// The render callback's hand-off of one 1024-frame stereo block to the broadcast tap.
static void BM_FrameChannelPush(benchmark::State& state) {
  support::FrameChannel tap(16, 2048);
  std::vector<float> block(2048, 0.25f);
  support::Frame out;
  for (auto _ : state) {
    tap.try_push(block.data(), block.size(), 48000, 2);
    tap.try_pop(out);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameChannelPush);
