// The broadcast encoder thread between the tap and the pipeline: blocks the tap had no
// room for show in every output's dropped_frames, a recorder's included.
#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <vector>

#include "app/broadcast_encoder.h"
#include "broadcast/encoders/wav/encoder.h"
#include "broadcast/outputs/wav_recorder/output.h"
#include "../common/temp_home.h"

using namespace app_lib;

TEST(BroadcastEncoderThread, BlocksLostAtTheTapCountForEveryRecorder) {
  velko_test::TempHome home;
  auto pipeline = std::make_unique<broadcast::BroadcastPipeline>(
      std::make_unique<broadcast::encoders::wav::WavEncoder>(16), 48000, 2);
  ASSERT_TRUE(pipeline->add_pcm_output_full(
      "rec", "Archive", broadcast::OutputKind::WavRecorder,
      std::make_unique<broadcast::outputs::wav_recorder::WavRecorder>(home / "take.wav", 48000, 16, 2)));
  ASSERT_TRUE(pipeline->start());
  auto slot = std::make_shared<app::PipelineSlot>();
  slot->value = std::move(pipeline);

  // Two slots: of five blocks offered while the encoder is away, three are lost.
  auto tap = std::make_shared<support::FrameChannel>(2, 2048);
  const std::vector<float> block(2 * 480, 0.25f);
  int taken = 0;
  for (int i = 0; i < 5; ++i) taken += tap->try_push(block.data(), block.size(), 48000, 2);
  ASSERT_EQ(taken, 2);
  ASSERT_EQ(tap->dropped(), 3u);

  // A closed run takes what the tap holds and ends.
  std::stop_source closed;
  closed.request_stop();
  app::run_broadcast_encoder(tap, slot, closed.get_token());
  auto health = slot->value->output_health_snapshots();
  ASSERT_EQ(health.size(), 1u);
  EXPECT_EQ(health[0].dropped_frames, 3u);
  slot->value->stop();
}
