/*
 * Checks a fixed-size queue of float samples split into a writing and a reading end. Samples come
 * out in the order they went in; a full ring refuses new ones and an empty one gives nothing. The
 * first cases drive both ends from one thread, the last puts each end on its own.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/sample_ring.h"

using app_lib::support::make_sample_ring;

TEST(SampleRing, FillsDrainsAndWrapsAround) {
  auto [producer, consumer] = make_sample_ring(5);
  EXPECT_EQ(producer.capacity(), 5u);
  // A refused push leaves next_in as it was, so that value opens the next round: 0 to 4 go in, 0
  // to 2 come out, then 5 to 7 follow.
  float next_in = 0, next_out = 0;
  // Several rounds so that the indexes wrap around the buffer.
  for (int round = 0; round < 4; ++round) {
    while (producer.push(next_in)) ++next_in;
    EXPECT_EQ(consumer.occupied(), 5u);
    EXPECT_EQ(producer.free_space(), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(consumer.pop(), next_out++);
    EXPECT_EQ(producer.free_space(), 3u);
  }
  while (auto v = consumer.pop()) EXPECT_EQ(*v, next_out++);
  EXPECT_EQ(next_out, next_in);
  EXPECT_EQ(consumer.occupied(), 0u);
}

TEST(SampleRing, SlicesAndDiscardKeepTheNewest) {
  auto [producer, consumer] = make_sample_ring(8);
  std::vector<float> in{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(producer.push_slice(in.data(), in.size()), 8u);  // the last two find it full
  // Discarding drops the oldest samples, here 1 to 3, so reading goes on at 4.
  EXPECT_EQ(consumer.discard(3), 3u);
  std::vector<float> out(10, 0);
  EXPECT_EQ(consumer.pop_slice(out.data(), 2), 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(consumer.discard(100), 3u);  // only what waits
  EXPECT_EQ(consumer.occupied(), 0u);
  EXPECT_EQ(consumer.pop(), std::nullopt);
}

TEST(SampleRing, EndsWithoutPartnerOrRingAreHarmless) {
  app_lib::support::SampleProducer lone_producer;
  app_lib::support::SampleConsumer lone_consumer;
  EXPECT_FALSE(lone_producer.push(1.0f));
  EXPECT_EQ(lone_consumer.pop(), std::nullopt);
  EXPECT_EQ(lone_consumer.discard(4), 0u);

  auto [producer, consumer] = make_sample_ring(2);
  { auto dropped = std::move(consumer); }  // the reading end goes away
  // The ring stays usable for the producer alone until its two places are full.
  EXPECT_TRUE(producer.push(1.0f));
  EXPECT_TRUE(producer.push(2.0f));
  EXPECT_FALSE(producer.push(3.0f));

  auto [p0, c0] = make_sample_ring(0);
  EXPECT_FALSE(p0.push(1.0f));
  EXPECT_EQ(c0.pop(), std::nullopt);
}

TEST(SampleRing, HandsEverySampleAcrossThreadsInOrder) {
  auto [producer, consumer] = make_sample_ring(64);
  // Floats hold whole numbers exactly up to 16777216, so each count here is a distinct sample.
  constexpr int kCount = 200000;
  std::thread writer([&, p = std::move(producer)]() mutable {
    for (int i = 0; i < kCount;)
      if (p.push(static_cast<float>(i)))
        ++i;
      else
        std::this_thread::yield();
  });
  int expected = 0;
  // One flag collects the result, so a break in the order gives a single failure instead of
  // thousands.
  bool in_order = true;
  while (expected < kCount) {
    if (auto v = consumer.pop()) {
      in_order = in_order && *v == static_cast<float>(expected);
      ++expected;
    } else {
      std::this_thread::yield();
    }
  }
  writer.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(consumer.occupied(), 0u);
}
