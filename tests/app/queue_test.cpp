/*
 * Checks the order rules of the broadcast queue, the ids it gives its slots, and the JSON form of
 * queues and playlist entries. The queue tests fill fresh queues with small made-up entries and
 * judge them by return values and snapshots, so no state passes from one test to the next. The
 * entry test parses JSON text, then sends a filled entry out to JSON and back.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "app/queue.h"

using namespace app_lib::app;
using app_lib::library::playlists::PlaylistEntry;
using app_lib::support::Json;

namespace {
PlaylistEntry track(const std::string& name) {
  PlaylistEntry e;
  e.path = "/music/" + name + ".mp3";
  e.title = name;
  e.duration_secs = 10.0;
  return e;
}

// Marks urgent entries with "!", so one list comparison checks order and priority together.
std::vector<std::string> titles(const BroadcastQueue& q) {
  std::vector<std::string> out;
  for (const auto& e : q.snapshot()) out.push_back(e.entry.title + (e.priority == QueuePriority::Urgent ? "!" : ""));
  return out;
}
}  // namespace

TEST(BroadcastQueue, UrgentEntriesGoAfterTheUrgentRunAtTheHead) {
  BroadcastQueue q;
  q.push(track("N1"));
  q.push_urgent(track("U1"));
  q.push_urgent(track("U2"));
  EXPECT_EQ(titles(q), (std::vector<std::string>{"U1!", "U2!", "N1"}));

  // An urgent entry moved behind a normal one no longer counts.
  BroadcastQueue r;
  r.push_urgent(track("U1"));
  r.push(track("N1"));
  r.push(track("U2"));
  // Moving an entry onto its own index succeeds and changes nothing: the queue stays U1!, N1, U2,
  // so X goes in at index 1, after the one urgent entry at the head.
  ASSERT_TRUE(r.reorder(2, 2));
  r.push_urgent(track("X"));
  EXPECT_EQ(titles(r), (std::vector<std::string>{"U1!", "X!", "N1", "U2"}));
}

TEST(BroadcastQueue, ReorderAndRemoveRules) {
  struct Case {
    std::size_t from, to;
    bool ok;
    std::vector<std::string> after;
  } cases[] = {
      {0, 2, true, {"a", "b", "c"}},
      {2, 0, true, {"a", "b", "c"}},
      {0, 3, false, {"a", "b", "c"}},
      {3, 0, false, {"a", "b", "c"}},
  };
  // The second index is where the entry ends up: moving 0 to 2 in a, b, c gives b, c, a. The
  // refused rows keep their starting list, because a failed move must leave the queue as it was.
  cases[0].after = {"b", "c", "a"};
  cases[1].after = {"c", "a", "b"};
  for (const auto& c : cases) {
    BroadcastQueue q;
    for (auto n : {"a", "b", "c"}) q.push(track(n));
    EXPECT_EQ(q.reorder(c.from, c.to), c.ok) << c.from << "->" << c.to;
    EXPECT_EQ(titles(q), c.after);
  }
  BroadcastQueue q;
  for (auto n : {"a", "b", "c"}) q.push(track(n));
  EXPECT_FALSE(q.remove(3));
  EXPECT_TRUE(q.remove(1));
  EXPECT_EQ(titles(q), (std::vector<std::string>{"a", "c"}));
}

TEST(BroadcastQueue, SlotIdsAreFreshUuidV4AndSurviveSnapshots) {
  BroadcastQueue q;
  for (int i = 0; i < 20; ++i) q.push(track("t"));
  std::set<std::string> ids;
  const std::regex v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  for (const auto& e : q.snapshot()) {
    EXPECT_TRUE(std::regex_match(e.slot_id, v4)) << e.slot_id;
    ids.insert(e.slot_id);
  }
  EXPECT_EQ(ids.size(), 20u);

  auto snap = q.snapshot();
  // A slot that comes without an id gets a new one on loading, while one that has an id keeps it.
  // The set still holds the id cleared here, so the last check also rules out its return.
  snap[1].slot_id.clear();
  BroadcastQueue restored;
  restored.load_from_snapshot(snap);
  auto back = restored.snapshot();
  EXPECT_EQ(back[0].slot_id, snap[0].slot_id);
  EXPECT_TRUE(std::regex_match(back[1].slot_id, v4));
  EXPECT_FALSE(ids.contains(back[1].slot_id));
}

TEST(BroadcastQueue, JsonFormKeepsKeyOrder) {
  BroadcastQueue q;
  q.push_urgent(track("U"));
  Json j = queue_to_json(q.snapshot());
  ASSERT_EQ(j.size(), 1u);
  std::vector<std::string> keys;
  // Sorted keys would start with "entry", so this order holds only while the JSON type keeps
  // insertion order.
  for (auto& [k, v] : j[0].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"slotId", "entry", "priority"}));
  EXPECT_EQ(j[0]["priority"], "urgent");
  EXPECT_EQ(j[0]["entry"]["durationSecs"].dump(), "10.0");
}

TEST(PlaylistEntry, ReadsRequiredKeysAndWritesAllFifteen) {
  struct Case {
    const char* json;
    const char* error;  // nullptr: reads
  } cases[] = {
      {R"({"path":"/a","title":"A","durationSecs":1,"softScore":0})", nullptr},
      {R"({"path":"/a","title":"A","durationSecs":1})", "missing field `softScore`"},
      {R"({"title":"A","durationSecs":1,"softScore":0})", "missing field `path`"},
      {R"({"path":"/a","title":"A","durationSecs":"1","softScore":0})", "invalid type: string \"1\", expected f64"},
      {R"({"path":"/a","title":"A","durationSecs":1,"softScore":0,"energy":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"path":"/a","title":"A","durationSecs":1,"softScore":0,"slotIndex":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"path":"/a","title":"A","durationSecs":1,"softScore":0,"crossfadeOverride":{"overlapMs":5}})",
       "missing field `curve`"},
      {R"({"path":"/a","title":"A","durationSecs":1,"softScore":0,"artist":null,"unknown":7})", nullptr},
  };
  for (const auto& c : cases) {
    auto e = PlaylistEntry::read_json(Json::parse(c.json));
    // The messages are compared whole, so a change of wording alone fails the test.
    if (c.error) {
      ASSERT_FALSE(e) << c.json;
      EXPECT_EQ(e.error(), c.error);
    } else {
      ASSERT_TRUE(e) << c.json << " " << e.error();
    }
  }
  PlaylistEntry full = track("x");
  full.bpm = 128.3f;
  full.crossfade_override = app_lib::library::playlists::CrossfadeEntryConfig{3000, 1};
  full.energy = -3;
  full.slot_index = 2;
  Json j = full.to_json();
  // An unset field such as artist is written as null rather than left out, which keeps the count
  // at 15.
  EXPECT_EQ(j.size(), 15u);
  // Widened to a double, 128.3f is about 128.300003, so the text must come from the float's short
  // form.
  EXPECT_EQ(j["bpm"].dump(), "128.3");
  EXPECT_TRUE(j["artist"].is_null());
  auto back = PlaylistEntry::read_json(j);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, full);
}
