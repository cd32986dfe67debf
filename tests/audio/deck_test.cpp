#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "audio/deck.h"
#include "audio/deck_position.h"

using namespace app_lib::audio;

namespace {
DeckBuffer track(std::size_t frames, std::uint32_t rate = 48000) {
  return DeckBuffer::from_samples("/music/Intro.final.mp3", std::vector<float>(2 * frames, 0.25f), rate);
}
}  // namespace

TEST(DeckState, ANewDeckIsStoppedAndEmpty) {
  auto deck = DeckControl::create();
  auto j = deck->state_event(app_lib::support::Deck::B).to_json();
  EXPECT_EQ(
      j.dump(),
      R"({"deck":"B","state":"stopped","current_time":0.0,"duration":0.0,"track_path":"","title":"","artist":"","album":""})");
  deck->play();
  deck->seek(3);
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::B).state, "stopped");
  EXPECT_EQ(deck->position.load(), 0u);
}

// The reporter asks for the state while a load replaces the track: what it hears is the
// old track where it stood or the new one at its start, never the new track at the old
// track's place (a restored deck at 30 s, then a 6 s track loaded onto it).
TEST(DeckState, AStateAskedDuringALoadIsTheOldTrackOrTheNewOneNeverAMix) {
  constexpr std::uint32_t kRate = 1000;
  auto deck = DeckControl::create();
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> asked{0};
  std::atomic<std::uint64_t> mixed{0};
  std::thread reporter([&] {
    while (!stop.load()) {
      DeckStateEvent e = deck->state_event(app_lib::support::Deck::A);
      if (e.current_time > e.duration) mixed.fetch_add(1);
      asked.fetch_add(1);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    deck->load_buffer(DeckBuffer::from_samples("/music/long.flac", std::vector<float>(2 * 60 * kRate, 0.1f), kRate));
    deck->seek(30);
    deck->load_buffer(DeckBuffer::from_samples("/music/short.flac", std::vector<float>(2 * 6 * kRate, 0.1f), kRate));
  }
  stop = true;
  reporter.join();
  EXPECT_GT(asked.load(), 0u);
  EXPECT_EQ(mixed.load(), 0u) << "states with the new track at the old track's position";
}

TEST(DeckState, TransportFollowsTheDerivedStates) {
  auto deck = DeckControl::create();
  deck->load_buffer(track(48000));
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).state, "paused");
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).duration, 1.0);
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).title, "Intro.final");

  std::vector<float> out(2 * 12000);
  deck->play();
  deck->read_block(out.data(), 12000);
  deck->pause();
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).state, "paused");
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).current_time, 0.25);
  deck->play();  // resumes where it paused
  EXPECT_EQ(deck->position.load(), 12000u);
  deck->stop();
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).state, "paused");
  EXPECT_EQ(deck->position.load(), 0u);

  // Ended: play starts again from 0, or from a frame sought meanwhile.
  deck->play();
  deck->seek(0.9);
  for (int i = 0; i < 3; ++i) deck->read_block(out.data(), 12000);
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).state, "ended");
  deck->seek(0.5);
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).state, "ended");
  deck->play();
  EXPECT_EQ(deck->position.load(), 24000u);
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).state, "playing");
}

TEST(DeckSeek, ClampsToTheTrack) {
  struct Case {
    double seconds;
    std::uint64_t frame;
  } cases[] = {{-5, 0},       {0.5, 24000},      {0.0000104, 0},
               {2.0, 47999},  {std::nan(""), 0}, {std::numeric_limits<double>::infinity(), 47999},
               {1e300, 47999}};
  auto deck = DeckControl::create();
  deck->load_buffer(track(48000));
  for (auto c : cases) {
    deck->seek(c.seconds);
    EXPECT_EQ(deck->position.load(), c.frame) << c.seconds;
  }
}

TEST(DeckLoad, AlwaysLeavesTheDeckPausedAtFrameZero) {
  auto deck = DeckControl::create();
  deck->load_buffer(track(48000));
  deck->play();
  deck->seek(0.7);
  deck->load_buffer(track(96000));
  EXPECT_EQ(deck->position.load(), 0u);
  EXPECT_FALSE(deck->playing.load());
  EXPECT_EQ(deck->total_frames.load(), 96000u);
  deck->unload();
  auto e = deck->state_event(app_lib::support::Deck::A);
  EXPECT_EQ(e.state, "stopped");
  EXPECT_EQ(e.track_path, "");
  EXPECT_EQ(deck->meta_copy().sample_rate, 0u);
}

// The callback reads the first block of the old track at frame 0 while a load rewinds
// to frame 0: the load's rewind must stand, never the old track's advance over it.
TEST(DeckLoad, ALoadDuringTheFirstBlockOfTheOldTrackIsNeverSeenAdvanced) {
  auto deck = DeckControl::create();
  std::atomic<bool> stop{false};
  std::thread callback([&] {
    std::vector<float> out(2 * 64);
    while (!stop.load(std::memory_order_relaxed)) deck->read_block(out.data(), 64);
  });
  const auto tone = track(4096);
  std::uint64_t seen_advanced = 0;
  for (int i = 0; i < 20000; ++i) {
    deck->play();
    deck->load_buffer(tone);
    if (deck->position.load() != 0 || deck->playing.load()) ++seen_advanced;
  }
  stop = true;
  callback.join();
  EXPECT_EQ(seen_advanced, 0u);
}

TEST(DeckPositionWord, AnyStoreSinceTheSnapshotWinsOverTheAdvance) {
  DeckPosition p;
  auto seen = p.snapshot();
  p.store(0);  // the same frame, stored again
  EXPECT_FALSE(p.advance(seen, 64));
  EXPECT_EQ(p.load(), 0u);
  seen = p.snapshot();
  EXPECT_TRUE(p.advance(seen, 64));
  EXPECT_EQ(p.load(), 64u);
  p.store(std::numeric_limits<std::uint64_t>::max());  // clamped, never into the tag
  EXPECT_EQ(p.load(), DeckPosition::kFrameMask);
}

TEST(DeckTitle, TagTitleElseFileStemElseUnknown) {
  struct Case {
    const char* tag;
    const char* path;
    const char* title;
  } cases[] = {
      {"Song", "/m/a.mp3", "Song"}, {" Song ", "/m/a.mp3", " Song "},   {"  \t", "/m/Intro.final.mp3", "Intro.final"},
      {"", "/m/noext", "noext"},    {"", "/m/\xff\xfe.mp3", "Unknown"}, {"", "/", "Unknown"},
  };
  for (auto c : cases) EXPECT_EQ(display_title(c.tag, c.path), c.title) << c.path;
}

TEST(DeckGapless, TheNextTrackFollowsInTheSameBlockWhileOtherThreadsAskAboutIt) {
  auto deck = DeckControl::create();
  deck->engine_rate = 48000;
  // What the reporter's playlist step asks of a deck on every tick, here without pause.
  std::atomic<bool> stop{false};
  auto ask = [&] {
    while (!stop.load(std::memory_order_relaxed)) (void)deck->has_pending();
  };
  std::thread asking(ask), asking_too(ask);
  std::size_t gaps = 0;
  for (int trial = 0; trial < 5000; ++trial) {
    deck->load_buffer(track(100));
    auto next = DeckBuffer::from_samples("/music/next.flac", std::vector<float>(2 * 1000, 0.5f), 48000, "Next");
    deck->set_pending(next);
    deck->play();
    std::vector<float> out(2 * 64);
    deck->read_block(out.data(), 64);
    deck->read_block(out.data(), 64);
    // Frames 0..35 end the first track, 36.. are the next one's first frames.
    const bool swapped = deck->finish_swap();
    gaps += !swapped || out[2 * 35] != 0.25f || out[2 * 36] != 0.5f || out[2 * 63] != 0.5f;
    if (!swapped) continue;
    EXPECT_EQ(deck->meta_copy().title, "Next");
    EXPECT_EQ(deck->total_frames.load(), 1000u);
    EXPECT_EQ(deck->position.load(), 28u);
    EXPECT_FALSE(deck->has_pending());
    EXPECT_TRUE(deck->playing.load());
  }
  stop = true;
  asking.join();
  asking_too.join();
  EXPECT_EQ(gaps, 0u) << "track changes with a gap";
}

TEST(DeckGapless, ALoadAfterTheSwapDecidesAndAPendingTrackWaitsForItsTurn) {
  auto deck = DeckControl::create();
  deck->engine_rate = 48000;
  deck->load_buffer(track(10));
  deck->set_pending(DeckBuffer::from_samples("/music/next.flac", std::vector<float>(2 * 100, 0.5f), 48000));
  EXPECT_TRUE(deck->has_pending());
  // A load without a swap keeps the track waiting; one at another rate never goes on air.
  deck->load_buffer(track(10));
  EXPECT_TRUE(deck->has_pending());
  deck->play();
  std::vector<float> out(2 * 16);
  deck->read_block(out.data(), 16);
  EXPECT_EQ(out[2 * 10], 0.5f);
  // A load after the swap, before the reporter finished it: the loaded track decides.
  deck->load_buffer(track(48000));
  EXPECT_FALSE(deck->finish_swap());
  EXPECT_FALSE(deck->has_pending());
  EXPECT_EQ(deck->total_frames.load(), 48000u);
  EXPECT_EQ(deck->position.load(), 0u);
  EXPECT_FALSE(deck->playing.load());
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).state, "paused");

  deck->set_pending(DeckBuffer::from_samples("/music/slow.flac", std::vector<float>(2 * 100, 0.5f), 44100));
  deck->seek(47995.0 / 48000);  // a few frames before the end
  deck->play();
  deck->read_block(out.data(), 16);
  EXPECT_EQ(deck->state_event(app_lib::support::Deck::A).state, "ended");
  EXPECT_TRUE(deck->has_pending());
  EXPECT_TRUE(deck->take_pending());
  EXPECT_FALSE(deck->has_pending());
}
