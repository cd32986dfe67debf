// The stream input's jitter buffer under simulated scheduling: a server that sends a burst
// at connection and then packets late by random amounts, an ingest thread that is held
// off the processor at random, and a render callback that takes one block per period and
// now and then misses periods (an output stall). Every frame carries its own index, so
// a lost or repeated frame shows; time is counted in engine frames, nothing sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <vector>

#include "audio/stream_jitter.h"

using namespace app_lib::audio;

namespace {

constexpr std::int64_t kRate = 48000;
constexpr std::size_t kFrames = 1024;  // one render block
constexpr std::size_t kPacket = 1100;  // frames per decoded packet

struct Load {
  const char* name;
  std::int64_t burst_frames;   // sent at once on connection
  std::int64_t network_late;   // each packet up to this late
  std::int64_t ingest_stall;   // the ingest thread is held off up to this long
  std::int64_t long_stall_at;  // one stall of long_stall frames from here (0: none)
  std::int64_t long_stall;
  std::set<std::int64_t> missed;  // render periods the output stalled through
};

struct Outcome {
  std::vector<float> played;  // the left channel of every frame played
  std::uint64_t silent_after_start = 0;
  std::uint64_t dropped = 0, underflows = 0, silent = 0;
};

// Runs `seconds` of stream through the ring and the render side.
Outcome run(const Load& load, int seconds, unsigned seed) {
  std::mt19937 rng(seed);
  auto [producer, consumer] = app_lib::support::make_sample_ring(336000);
  std::atomic<bool> buffering{true};
  StreamCounts counts;
  std::vector<float> block(2 * kFrames), scratch(2 * kFrames);
  Outcome out;

  const std::int64_t end = seconds * kRate;
  // Packets in order of arrival (a connection delivers in order).
  struct Packet {
    std::int64_t at, first;
  };
  std::deque<Packet> network;
  std::int64_t arrive = 0;
  // The server keeps sending past the end of the run, so the ring never runs dry there.
  for (std::int64_t first = 0; first < end + load.burst_frames + 4 * kRate; first += kPacket) {
    std::int64_t at = 0;
    if (first >= load.burst_frames) {
      at = first - load.burst_frames + std::uniform_int_distribution<std::int64_t>(0, load.network_late)(rng);
    }
    arrive = std::max(arrive, at);
    network.push_back({arrive, first});
  }
  std::vector<float> pending;  // arrived and decoded, not yet in the ring
  std::size_t pending_at = 0;
  std::int64_t next_wake = 0;
  bool started = false;
  for (std::int64_t period = 0; period * std::int64_t(kFrames) < end; ++period) {
    const std::int64_t now = period * std::int64_t(kFrames);
    while (next_wake <= now) {
      while (!network.empty() && network.front().at <= next_wake) {
        for (std::int64_t f = network.front().first; f < network.front().first + std::int64_t(kPacket); ++f) {
          pending.push_back(float(f));
          pending.push_back(float(f));
        }
        network.pop_front();
      }
      pending_at += producer.push_slice(pending.data() + pending_at, pending.size() - pending_at);
      if (pending_at == pending.size()) pending.clear(), pending_at = 0;
      std::int64_t gap = 240;  // 5 ms
      if (std::uniform_int_distribution<int>(0, 19)(rng) == 0)
        gap += std::uniform_int_distribution<std::int64_t>(0, load.ingest_stall)(rng);
      if (load.long_stall_at && next_wake < load.long_stall_at && next_wake + gap >= load.long_stall_at)
        gap += load.long_stall;
      next_wake += gap;
    }
    if (load.missed.contains(period)) continue;
    if (play_stream_ring(consumer, buffering, counts, block.data(), scratch.data(), block.size())) {
      started = true;
      for (std::size_t f = 0; f < kFrames; ++f) out.played.push_back(block[2 * f]);
    } else if (started) {
      out.silent_after_start += kFrames;
    }
  }
  out.dropped = counts.dropped_frames.load();
  out.underflows = counts.underflows.load();
  out.silent = counts.silent_frames.load();
  return out;
}

// Places where the played frames do not follow one another (a splice and its crossfade
// count once).
int splices(const std::vector<float>& played) {
  int n = 0;
  bool in_splice = false;
  for (std::size_t i = 1; i < played.size(); ++i) {
    const bool follows = played[i] == played[i - 1] + 1.0f;
    if (!follows && !in_splice) ++n;
    in_splice = !follows;
  }
  return n;
}

std::set<std::int64_t> every(std::int64_t from, std::int64_t step, int count) {
  std::set<std::int64_t> s;
  for (int i = 0; i < count; ++i) s.insert(from + i * step);
  return s;
}

}  // namespace

TEST(StreamJitterBuffer, JitterUnderLoadLosesAndRepeatsNothingAndWhatGivesIsCounted) {
  struct Case {
    Load load;
    int splices;  // after the first frame played
    bool drops, underflows;
  };
  const Case cases[] = {
      // Late packets and a starved ingest thread move the level, never a sample.
      {{"jitter within the buffer", 48000, 14400, 19200, 0, 0, {}}, 0, false, false},
      // The server's burst fills the ring past the cap: cut to the target at the start;
      // then output stalls pile up a fifth of a second, which the room above it holds.
      {{"burst and output stalls", 144000, 4800, 9600, 0, 0, every(500, 150, 10)}, 0, true, false},
      // Output stalls beyond that: one skip back to the target, crossfaded, counted.
      {{"stalls past the cap", 96000, 4800, 9600, 0, 0, every(500, 5, 30)}, 1, true, false},
      // The ingest thread held off longer than the ring lasts: silence, counted, and the
      // stream goes on where it stopped (cut to the target when the backlog comes in at once).
      {{"a stall longer than the ring", 48000, 4800, 4800, 20 * kRate, 3 * kRate, {}}, 1, true, true},
  };
  for (const Case& c : cases) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.load.name << ", seed " << seed);
      const Outcome o = run(c.load, 60, seed);
      ASSERT_GT(o.played.size(), 40u * kRate);
      // Every frame the stream sent was played, counted as dropped or is still waiting.
      EXPECT_EQ(std::uint64_t(o.played.back()) + 1, o.played.size() + o.dropped);
      EXPECT_EQ(splices(o.played), c.splices);
      EXPECT_EQ(o.dropped > 0, c.drops);
      EXPECT_EQ(o.underflows, c.underflows ? 1u : 0u);
      EXPECT_EQ(o.silent, o.silent_after_start);
    }
  }
}
