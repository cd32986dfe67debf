/*
 * Feeds fixed sequences to the two gates that decide whether a meter or deck update is sent. Each
 * gate's answer depends on its earlier calls, so the order of the steps matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/reporter_rules.h"

using namespace app_lib::app;

TEST(ReporterRules, MeterGateSendsOneSilentUpdateAfterSound) {
  MeterGate gate;
  // 0.0005 is silence but 0.001 already counts as sound, so the zero after it is sent and the next
  // one is not.
  std::vector<float> levels{0.0f, 0.0005f, 0.2f, 0.3f, 0.0f, 0.0f, 0.001f, 0.0f, 0.0f};
  std::vector<bool> expect{false, false, true, true, true, false, true, true, false};
  for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(gate.should_emit(levels[i]), expect[i]) << i;
  // NaN and negative peaks never win, and NaN alone gives 0.
  std::vector<float> peaks{0.0f, NAN, 0.4f, -1.0f};
  EXPECT_FLOAT_EQ(meter_level(peaks), 0.4f);
  EXPECT_FLOAT_EQ(meter_level(std::vector<float>{NAN}), 0.0f);
}

TEST(ReporterRules, DeckStateGateReportsPlayingEveryTickAndIdleOnChange) {
  DeckStateGate gate;
  EXPECT_TRUE(gate.should_emit("stopped", ""));
  EXPECT_FALSE(gate.should_emit("stopped", ""));
  EXPECT_TRUE(gate.should_emit("paused", "/a.mp3"));
  EXPECT_FALSE(gate.should_emit("paused", "/a.mp3"));
  EXPECT_TRUE(gate.should_emit("paused", "/b.mp3"));
  EXPECT_TRUE(gate.should_emit("playing", "/b.mp3"));
  EXPECT_TRUE(gate.should_emit("playing", "/b.mp3"));
  EXPECT_TRUE(gate.should_emit("paused", "/b.mp3"));
}
