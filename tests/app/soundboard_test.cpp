// The soundboard's pads without a database: loading with its four checks in order,
// the memory budget, slot choice, the voice operations, and loads at the same time.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

#include "soundboard_fixture.h"

using namespace app_lib;
using app_lib::testing::SoundboardFixture;
namespace fs = std::filesystem;

namespace {

// No database is set in these tests, so each starts with an empty board and its pads take slots
// from 0 upwards. The board's answers are checked against voices->players at the same index, which
// shows whether a slot really holds sound or only a record.
struct SoundboardLoading : SoundboardFixture {};

// What a failed load must leave as it was.
struct Snapshot {
  std::vector<app::SoundPadInfo> pads;
  std::vector<app::BankInfo> banks;
  bool operator==(const Snapshot&) const = default;
};
// Copies both lists, so a snapshot keeps its values while the board changes. They are read in two
// calls, so take one only while no other thread is loading.
Snapshot snapshot(const app::Soundboard& b) {
  return {b.pads(), b.banks()};
}

}  // namespace

TEST_F(SoundboardLoading, APadLoadsIntoTheLowestFreeSlotWithItsRecord) {
  const fs::path file = tone("short", "0.25");
  auto loaded = board.load_pad_into_slot(pad("p1", file));
  ASSERT_TRUE(loaded) << loaded.error();
  // The duration is the 1.5 that pad() writes into the record, not the 0.25 s of the file. A pad
  // loaded this way also reports its file path, which a manifest pad does not.
  EXPECT_EQ(loaded->to_json().dump(),
            R"({"id":"p1","title":"Pad p1","duration":1.5,"keyboardShortcut":"q","isLooping":false,"isLoaded":true,)"
            R"("bankId":"default","colorHex":"#123456","category":"","fadeInMs":10,"fadeOutMs":20,"filePath":")" +
                file.string() + R"("})");
  EXPECT_EQ(board.index_for("p1"), 0u);
  // The frames come from the file itself: 0.25 s at 48 kHz is 12,000.
  EXPECT_EQ(voices->players[0].frames(), 12000u);
  EXPECT_FALSE(voices->players[0].playing());
  EXPECT_EQ(board.pads(), std::vector<app::SoundPadInfo>{*loaded});
}

TEST_F(SoundboardLoading, EachFailedCheckAnswersItsTextAndChangesNothing) {
  const auto short_tone = tone("short", "0.25");
  const auto too_long = tone("long", "181");
  // Fill 16 slots first: the failures below must leave them as they are.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(board.load_pad_into_slot(pad("p" + std::to_string(i), short_tone)));
  const Snapshot before = snapshot(board);

  auto missing = board.load_pad_into_slot(pad("missing", files / "nope.wav"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed to load audio '" + (files / "nope.wav").string() + "': "))
      << missing.error();

  auto long_one = board.load_pad_into_slot(pad("long", too_long));
  ASSERT_FALSE(long_one);
  EXPECT_EQ(long_one.error(),
            "Cart audio duration (181.0s) exceeds maximum allowed (180s). Carts are for short jingles and effects.");

  EXPECT_EQ(snapshot(board), before);
  EXPECT_FALSE(board.index_for("missing"));
  EXPECT_FALSE(board.index_for("long"));
  // With slots 0 to 15 taken, 16 is the one a successful load would have used. It must hold no
  // frames, so a refused sound does not stay behind in a voice.
  EXPECT_EQ(voices->players[16].frames(), 0u);

  // The full board answers before any decode: the file does not even exist.
  for (int i = 16; i < 32; ++i) ASSERT_TRUE(board.load_pad_into_slot(pad("p" + std::to_string(i), short_tone)));
  const Snapshot full = snapshot(board);
  auto extra = board.load_pad_into_slot(pad("p33", files / "nope.wav"));
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error(), "Soundboard is full (32 pads)");
  EXPECT_EQ(snapshot(board), full);
}

TEST_F(SoundboardLoading, TheMemoryBudgetTakesExactlySixtyFourMebibytes) {
  // 4,194,304 frames = 32 MiB of float samples each.
  const auto half = tone("half", "4194304s");
  // One stereo frame is 8 bytes, the smallest sound that can go over the budget. It also explains
  // the 0.0 MB in the message, where 8 bytes round down to nothing.
  const auto one_frame = tone("one", "1s");
  ASSERT_TRUE(board.load_pad_into_slot(pad("a", half)));
  // Each sound is 4,194,304 frames of 2 channels and 4 bytes, or 33,554,432 bytes. The second
  // brings the sum to exactly 64 MiB and must still load, so the limit itself is allowed.
  ASSERT_TRUE(board.load_pad_into_slot(pad("b", half)));
  const Snapshot before = snapshot(board);
  auto over = board.load_pad_into_slot(pad("c", one_frame));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            "Soundboard memory limit exceeded: adding this pad requires 0.0 MB (current: 64.0 MB / max: 64.0 MB)");
  EXPECT_EQ(snapshot(board), before);
  // An evicted pad's bytes no longer count.
  board.evict_pad_slot("a");
  EXPECT_TRUE(board.load_pad_into_slot(pad("c", one_frame)));
}

TEST_F(SoundboardLoading, AnEvictedSlotIsTheNextOneTaken) {
  const auto f = tone("short", "0.25");
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(board.load_pad_into_slot(pad("p" + std::to_string(i), f)));
  // Slots 0 to 5 are in use, so after this both 3 and everything from 6 upwards are free. The next
  // pad must take 3, the lowest, and not go on at 6.
  board.evict_pad_slot("p3");
  EXPECT_FALSE(board.index_for("p3"));
  EXPECT_EQ(voices->players[3].frames(), 0u);
  EXPECT_EQ(board.pads().size(), 5u);
  ASSERT_TRUE(board.load_pad_into_slot(pad("new", f)));
  EXPECT_EQ(board.index_for("new"), 3u);
  // Evicting an id nobody knows changes nothing.
  board.evict_pad_slot("nobody");
  EXPECT_EQ(board.pads().size(), 6u);
}

TEST_F(SoundboardLoading, APadLoadedAgainKeepsItsSlotAndItsPlaceInTheList) {
  const auto f = tone("short", "0.25");
  for (const char* id : {"a", "b", "c"}) ASSERT_TRUE(board.load_pad_into_slot(pad(id, f)));
  // The new name matters: tone() returns an existing file whatever length is asked for, so "short"
  // would give the 0.25 s sound again. With "other" the voice goes from 12,000 to 24,000 frames,
  // which proves the sound was replaced.
  auto b2 = pad("b", tone("other", "0.5", "880"));
  b2.title = "Renamed";
  ASSERT_TRUE(board.load_pad_into_slot(b2));
  EXPECT_EQ(board.index_for("b"), 1u);
  EXPECT_EQ(voices->players[1].frames(), 24000u);
  auto list = board.pads();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].title, "Renamed");
}

TEST_F(SoundboardLoading, VoiceOperationsReachOnlyTheLoadedPadsVoice) {
  auto p = pad("p1", tone("short", "0.25"));
  p.gain = 0.5;
  // p0 goes in first so that p1 gets slot 1; an operation that always reached the first voice
  // would then be noticed.
  ASSERT_TRUE(board.load_pad_into_slot(pad("p0", tone("short", "0.25"))));
  ASSERT_TRUE(board.load_pad_into_slot(p));
  auto& voice = voices->players[1];
  EXPECT_EQ(voice.gain(), 0.5f);

  board.trigger("p1");
  EXPECT_TRUE(voice.playing());
  EXPECT_FALSE(voices->players[0].playing());
  board.stop("p1");
  EXPECT_FALSE(voice.playing());
  EXPECT_EQ(voice.position(), 0u);

  // Pad gain is held between 0 and 2: 5 becomes 2 and -1 becomes 0. The master volume below has
  // the same upper bound, so 3 becomes 2.
  board.set_pad_volume("p1", 5.0f);
  EXPECT_EQ(voice.gain(), 2.0f);
  board.set_pad_volume("p1", -1.0f);
  EXPECT_EQ(voice.gain(), 0.0f);
  // Every run starts here; the page's cart wall shows this value until it sends one.
  EXPECT_EQ(voices->master_volume.load(), 0.9f);
  board.set_master_volume(3.0f);
  EXPECT_EQ(voices->master_volume.load(), 2.0f);

  // The loop flag is the voice's; the record keeps the flag it was loaded with.
  board.set_loop("p1", true);
  EXPECT_TRUE(voice.looping());
  EXPECT_FALSE(board.pads()[1].is_looping);

  // Fades, unlike the loop flag, are written to the record, so pads() reports the new values.
  board.set_fade_in("p1", 250);
  board.set_fade_out("p1", 900);
  EXPECT_EQ(board.pads()[1].fade_in_ms, 250u);
  EXPECT_EQ(board.pads()[1].fade_out_ms, 900u);

  // Unknown ids change nothing.
  const auto before = board.pads();
  // The plus sign turns each lambda into a plain function pointer. Without it every lambda has a
  // type of its own and the list could not be formed.
  for (auto* op :
       {+[](app::Soundboard& b) { b.trigger("x"); }, +[](app::Soundboard& b) { b.stop("x"); },
        +[](app::Soundboard& b) { b.set_loop("x", true); }, +[](app::Soundboard& b) { b.set_pad_volume("x", 1.0f); },
        +[](app::Soundboard& b) { b.set_fade_in("x", 5); }})
    op(board);
  EXPECT_EQ(board.pads(), before);
  for (const auto& v : voices->players) EXPECT_FALSE(v.playing());
}

TEST_F(SoundboardLoading, LoadsAtTheSameTimeTakeDistinctSlotsAndOneBudget) {
  const auto f = tone("short", "0.25");
  std::vector<std::future<std::expected<app::SoundPadInfo, std::string>>> runs;
  // The file is made before the threads start, so they only read it. Each task copies i, because
  // the loop changes it while earlier tasks may still be running.
  for (int i = 0; i < 8; ++i)
    runs.push_back(
        std::async(std::launch::async, [&, i] { return board.load_pad_into_slot(pad("c" + std::to_string(i), f)); }));
  std::set<std::size_t> slots;
  for (int i = 0; i < 8; ++i) {
    // get() waits for that pad's load, so its id can be looked up straight after. Two loads that
    // chose the same slot would leave fewer than eight entries in the set.
    ASSERT_TRUE(runs[i].get());
    slots.insert(*board.index_for("c" + std::to_string(i)));
  }
  EXPECT_EQ(slots.size(), 8u);

  // Two pads of 40 MiB each at once: only one fits the budget.
  const auto big = tone("big", "5242880s");
  // A board of its own starts with an empty budget. Each sound is 5,242,880 frames of 8 bytes, or
  // 40 MiB, so one fits in 64 MiB and two, at 80 MiB, do not.
  app::Soundboard fresh(std::make_shared<audio::PadVoices>(), [] { return 48000u; });
  auto a = std::async(std::launch::async, [&] { return fresh.load_pad_into_slot(pad("x", big)); });
  auto b = std::async(std::launch::async, [&] { return fresh.load_pad_into_slot(pad("y", big)); });
  // Either load may win, so only the number of successes is checked. Had both measured the budget
  // before either one was counted, both would have passed.
  const int ok = int(a.get().has_value()) + int(b.get().has_value());
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(fresh.pads().size(), 1u);
}
