/*
 * Exercises FrameChannel as a bounded queue of sample blocks, first on one thread to check order,
 * refusals and the drop count, then between a producer and a waiting consumer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/frame_channel.h"

using app_lib::support::Frame;
using app_lib::support::FrameChannel;
using namespace std::chrono_literals;

TEST(FrameChannel, KeepsFramesInOrderAndCountsDrops) {
  FrameChannel tap(16, 8);
  for (int i = 0; i < 17; ++i) {
    float block[4] = {float(i), -float(i), float(i) / 2, 0};
    // Pushes 0 to 15 fill the sixteen slots and push 16 is refused. The rate changes with i, so a
    // frame paired with another's details would show.
    EXPECT_EQ(tap.try_push(block, 4, 48000 + i, 2), i < 16) << i;
  }
  EXPECT_EQ(tap.size(), 16u);
  EXPECT_EQ(tap.dropped(), 1u);
  float too_long[9] = {};
  EXPECT_FALSE(tap.try_push(too_long, 9, 48000, 1));
  EXPECT_EQ(tap.dropped(), 2u);

  Frame f;
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(tap.try_pop(f));
    EXPECT_EQ(f.samples, (std::vector<float>{float(i), -float(i), float(i) / 2, 0}));
    EXPECT_EQ(f.sample_rate, 48000u + i);
    EXPECT_EQ(f.channels, 2);
  }
  EXPECT_FALSE(tap.try_pop(f));
  // A freed slot takes the next block, of another length.
  float mono[3] = {1, 2, 3};
  EXPECT_TRUE(tap.try_push(mono, 3, 44100, 1));
  ASSERT_TRUE(tap.try_pop(f));
  EXPECT_EQ(f.samples, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(f.channels, 1);
}

TEST(FrameChannel, WaitingConsumerGetsEveryFrameFromAnotherThread) {
  FrameChannel tap(4, 2);
  constexpr int kFrames = 5000;
  std::thread producer([&] {
    for (int i = 0; i < kFrames;) {
      float block[2] = {float(i), float(i)};
      // A refused push leaves i alone, so the same frame is tried again.
      if (tap.try_push(block, 2, 48000, 2))
        ++i;
      else
        std::this_thread::yield();
    }
  });
  Frame f;
  int got = 0;
  bool in_order = true;
  while (got < kFrames) {
    if (tap.pop_wait(f, 50ms)) {
      // Kept as a flag because a failed ASSERT would return while the producer is still joinable,
      // and destroying such a std::thread ends the program.
      in_order = in_order && f.samples.size() == 2 && f.samples[0] == float(got);
      ++got;
    }
  }
  producer.join();
  EXPECT_TRUE(in_order);
  EXPECT_FALSE(tap.pop_wait(f, 1ms));
}
