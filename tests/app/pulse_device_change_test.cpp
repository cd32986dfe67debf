// The master chain through device changes while on air: a 0.95 sine on deck A through a
// -12 dBFS limiter into a null sink of the private sound server, a float WAV recorder on
// the broadcast, and the output device selected again and again (the same sink, and now
// and then a second one and back). Every sample the sink played and the recorder stored
// must have been limited.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "../common/engine_probe.h"
#include "../common/pulse_support.h"
#include "../common/sine_deck.h"
#include "../common/temp_home.h"
#include "../common/wait.h"
#include "app/broadcast_control.h"
#include "app/chains.h"
#include "app/deck_mixer.h"
#include "app/engine.h"
#include "broadcast/config.h"

using velko_test::probe;
using namespace app_lib;
using namespace std::chrono_literals;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace pulse_device_change_test {

namespace {

// The float samples of a 32-bit float WAV file's data chunk (none when there is none).
std::vector<float> wav_floats(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> out;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (bytes.compare(at, 4, "data") == 0) {
      // A recording still open may state less than it holds; read what is there.
      const std::size_t n = (bytes.size() - at - 8) / sizeof(float);
      out.resize(n);
      std::memcpy(out.data(), bytes.data() + at + 8, n * sizeof(float));
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

struct Over {
  std::size_t count = 0;
  float peak = 0;
};

Over past(const std::vector<float>& samples, float ceiling) {
  Over o;
  for (float s : samples) {
    o.peak = std::max(o.peak, std::abs(s));
    o.count += std::abs(s) > ceiling + 1e-3f;
  }
  return o;
}

}  // namespace

TEST(PulseDeviceChange, TheMasterLimiterHoldsOnAirAndInTheSinkThroughDeviceSelections) {
  VELKO_REQUIRE_PULSE();
  velko_test::TempHome home;
  velko_test::OwnSink sink("Switch");
  velko_test::OwnSink other("SwitchOther");
  ASSERT_TRUE(sink.ok() && other.ok());
  auto created = app::AudioEngine::create();
  ASSERT_TRUE(created) << created.error().text();
  auto engine = *created;
  auto& mixer = *engine->seams().mixer;
  ASSERT_TRUE(mixer.select_output_device(sink.description()));
  ASSERT_TRUE(
      engine->seams().chains->load_dsp_config(R"({"chain":[{"type":"limiter","ceiling":-12,"release_ms":50}]})"));
  mixer.set_mon_enabled(true);
  mixer.set_crossfader(0.0f, 1);
  probe(engine).deck_a->load_buffer(velko_test::sine_deck(48000 * 600, 0.95f));
  probe(engine).deck_a->play();
  const float ceiling = std::pow(10.0f, -12.0f / 20.0f);  // 0.2512

  const auto folder = home / "rec";
  auto cfg = broadcast::BroadcastCfg::read_json(support::Json{
      {"encoder",
       {{"encoder_type", "mp3"}, {"bitrate_kbps", 128}, {"quality", 3}, {"bits_per_sample", 16}, {"bit_depth", 16}}},
      {"outputs",
       {{{"id", "w"},
         {"output_type", "wav_recorder"},
         {"label", "w"},
         {"enabled", true},
         {"output_dir", folder.string()},
         {"file_path", "take.wav"},
         {"wav_bit_depth", 32}}}}});
  ASSERT_TRUE(cfg) << cfg.error();
  auto started = engine->seams().broadcast->start_with(*cfg);
  ASSERT_TRUE(started) << started.error();

  // A hundred selections, every fourth one away to the other sink and straight back.
  constexpr int kSelections = 100;
  std::atomic<int> selections{0};
  std::atomic<int> failed{0};
  std::thread selector([&] {
    for (int n = 0; n < kSelections; ++n) {
      if (n % 4 == 3 && !mixer.select_output_device(other.description())) failed.fetch_add(1);
      if (!mixer.select_output_device(sink.description())) failed.fetch_add(1);
      selections.fetch_add(1);
    }
  });
  // The sink's monitor until the selections are done and a second more has played.
  const std::size_t second = 2 * 48000;
  std::size_t at_end = 0;
  auto heard = velko_test::record_source(sink.monitor(), [&](const std::vector<float>& s) {
    if (selections.load() < kSelections) return false;
    if (at_end == 0) at_end = s.size();
    return s.size() >= at_end + second;
  });
  selector.join();
  engine->seams().broadcast->stop();

  EXPECT_EQ(failed.load(), 0);
  ASSERT_GE(heard.size(), second);
  auto recorded = wav_floats(folder / "take.wav");
  ASSERT_GE(recorded.size(), second);
  for (auto [where, samples] : {std::pair{"the sink", &heard}, std::pair{"the recording", &recorded}}) {
    SCOPED_TRACE(where);
    const Over o = past(*samples, ceiling);
    // The tone is there, limited.
    EXPECT_GT(o.peak, 0.9f * ceiling);
    EXPECT_EQ(o.count, 0u) << "samples above the -12 dBFS ceiling (peak " << o.peak << ") through " << kSelections
                           << " device selections";
  }
}

}  // namespace pulse_device_change_test
