// The master chain under a storm of edits, heard where the listener hears it: a 0.95
// sine on deck A through a -12 dBFS limiter into a null sink of the private sound
// server, its monitor recorded while other threads keep editing the chain (parameters
// and whole loads of a chain of equalisers and the limiter). Every block the sink got
// must have been limited.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "../common/engine_probe.h"
#include "../common/pulse_support.h"
#include "../common/sine_deck.h"
#include "app/chains.h"
#include "app/deck_mixer.h"
#include "app/engine.h"

using velko_test::probe;
using namespace app_lib;

// Its own namespace: in a unity batch its helpers never meet another file's.
namespace pulse_chain_edits_test {

namespace {

float peak(const std::vector<float>& samples) {
  float p = 0;
  for (float s : samples) p = std::max(p, std::abs(s));
  return p;
}

}  // namespace

TEST(PulseChainEdits, TheMasterLimiterHoldsItsCeilingThroughTensOfThousandsOfEdits) {
  VELKO_REQUIRE_PULSE();
  velko_test::OwnSink sink("Limit");
  ASSERT_TRUE(sink.ok());
  auto created = app::AudioEngine::create();
  ASSERT_TRUE(created) << created.error().text();
  auto engine = *created;
  ASSERT_TRUE(engine->seams().mixer->select_output_device(sink.description()));
  // Equalisers before the limiter make a chain that takes a while to build.
  std::string limiter = R"({"chain":[)";
  for (int i = 0; i < 8; ++i) limiter += R"({"type":"equalizer","band2_gain":-1},)";
  limiter += R"({"type":"limiter","ceiling":-12,"release_ms":50}]})";
  ASSERT_TRUE(engine->seams().chains->load_dsp_config(limiter));
  engine->seams().mixer->set_mon_enabled(true);
  engine->seams().mixer->set_crossfader(0.0f, 1);
  probe(engine).deck_a->load_buffer(velko_test::sine_deck(48000 * 600, 0.95f));
  probe(engine).deck_a->play();
  const float ceiling = std::pow(10.0f, -12.0f / 20.0f);  // 0.2512

  // Parameter edits on one thread, whole loads on another, until the recording is done.
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> set_params{0}, loads{0};
  std::thread params([&] {
    for (std::uint64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
      (void)engine->seams().chains->dsp_set_param(8, n % 2 ? "release_ms" : "ceiling",
                                                  n % 2 ? 20.0f + (n % 100) : -12.0f);
      set_params.fetch_add(1, std::memory_order_relaxed);
    }
  });
  std::thread configs([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      (void)engine->seams().chains->load_dsp_config(limiter);
      loads.fetch_add(1, std::memory_order_relaxed);
    }
  });

  // Five seconds of the sink and 20000 edits of each kind made meanwhile; a slow machine (a
  // sanitizer build on two loaded cores) gets as many edits as a minute of the sink takes,
  // and the ceiling must hold through every one of them all the same.
  const std::size_t samples = 2 * 48000 * 5;
  const std::size_t longest = 2 * 48000 * 60;
  auto recorded = velko_test::record_source(sink.monitor(), [&](const std::vector<float>& s) {
    const bool edited = set_params.load() >= 20000 && loads.load() >= 20000;
    return s.size() >= samples && (edited || s.size() >= longest);
  });
  stop = true;
  params.join();
  configs.join();

  ASSERT_GE(recorded.size(), samples);
  EXPECT_GE(set_params.load(), 1000u);
  EXPECT_GE(loads.load(), 1000u);
  // The tone is there, limited: the sink's 16-bit samples sit within a step of the ceiling.
  EXPECT_GT(peak(recorded), 0.9f * ceiling);
  std::size_t over = 0;
  for (float s : recorded) over += std::abs(s) > ceiling + 1e-3f;
  EXPECT_EQ(over, 0u) << "samples above the -12 dBFS ceiling (peak " << peak(recorded) << ") during "
                      << set_params.load() << " parameter edits and " << loads.load() << " loads";
}

}  // namespace pulse_chain_edits_test
