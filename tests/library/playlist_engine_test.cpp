// Playlist records and the playlist engine over a real engine database: the JSON forms,
// the row mapping, edits and their persistence across a reopen, deck positions by mode
// and loop mode, and the shuffle order.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "../common/temp_home.h"
#include "db/connection.h"
#include "db/velko_db.h"
#include "library/playlists/playlist_engine.h"
#include "support/json_text.h"

namespace {

namespace pl = app_lib::library::playlists;
using app_lib::support::Deck;
using app_lib::support::Json;

// The path is built from the name, so entry("a") is "/music/a.flac". The deck tests below rebuild
// the same path from a bare title to check what the engine answers, so the two forms must change
// together.
pl::PlaylistEntry entry(const std::string& name, double secs = 4.0) {
  pl::PlaylistEntry e;
  e.path = "/music/" + name + ".flac";
  e.title = name;
  e.duration_secs = secs;
  return e;
}

// Gives the titles in stored entry order. A shuffle order doesn't show here, because it is kept
// apart in shuffle_order.
std::vector<std::string> titles(const pl::Playlist& p) {
  std::vector<std::string> out;
  for (const auto& e : p.entries) out.push_back(e.title);
  return out;
}

// Runs the engine on a database inside a temporary home. The member order matters: members are
// destroyed in reverse, so the engine goes first, then the database, and the directory holding the
// file goes last.
class PlaylistEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  // A failed ASSERT leaves only this function. Called from SetUp, googletest then skips the test
  // body, but a test that calls reopen() would carry on.
  void open() {
    // Shared: a test makes the database refuse writes over a second connection.
    auto opened = app_lib::db::VelkoDb::open(home.data() / "velko");
    ASSERT_TRUE(opened.has_value()) << opened.error();
    db = *opened;
    engine = std::make_unique<pl::PlaylistEngine>(db);
  }
  // Simulates a restart. Both old objects are released before open() runs, so the new engine
  // starts from what the file holds and not from the previous engine's memory. The engine is
  // dropped first because it was built over the database.
  void reopen() {
    engine.reset();
    db.reset();
    open();
  }
  // Creates a local playlist holding one entry per name, in the given order, and returns its id.
  // An empty list of names is valid too: adding no entries still has to answer true.
  std::string make(std::vector<std::string> names) {
    auto p = engine->create("list", "", pl::PlaylistScope::Local);
    EXPECT_TRUE(p.has_value());
    std::vector<pl::PlaylistEntry> entries;
    for (const auto& n : names) entries.push_back(entry(n));
    // An Edit has three outcomes in these tests: true for an applied change, false for an unknown
    // id or an index out of range, and an error text when storage refuses the write.
    EXPECT_EQ(engine->add_entries(p->id, entries), pl::Edit(true));
    return p->id;
  }

  velko_test::TempHome home;
  std::shared_ptr<app_lib::db::VelkoDb> db;
  std::unique_ptr<pl::PlaylistEngine> engine;
};

// Compares the complete text rather than single fields, so a moved, renamed or missing key fails
// the test.
TEST(PlaylistRecords, JsonFormsKeepTheirKeyOrder) {
  pl::Playlist p;
  p.id = "id1";
  p.name = "n";
  // Both durations are exact in binary, so the sum 10.5 + 20.25 = 30.75 prints without rounding
  // digits in the summary below.
  p.entries = {entry("a", 10.5), entry("b", 20.25)};
  EXPECT_EQ(app_lib::support::dump_json_text(p.to_json()),
            R"({"id":"id1","name":"n","description":"","isStandby":false,"scope":"local","mode":"ordered",)"
            R"("loopMode":"none","entries":[)" +
                app_lib::support::dump_json_text(p.entries[0].to_json()) + "," +
                app_lib::support::dump_json_text(p.entries[1].to_json()) +
                R"(],"currentIndex":0,"shuffleOrder":[],"createdAt":0,"updatedAt":0})");
  pl::PlaylistSummary s = pl::PlaylistSummary::of(p);
  EXPECT_EQ(s.track_count, 2u);
  EXPECT_DOUBLE_EQ(s.total_duration_secs, 30.75);
  EXPECT_EQ(app_lib::support::dump_json_text(s.to_json()),
            R"({"id":"id1","name":"n","description":"","isStandby":false,"scope":"local","mode":"ordered",)"
            R"("loopMode":"none","trackCount":2,"totalDurationSecs":30.75,"createdAt":0,"updatedAt":0})");
  // The two absent entries have to appear as null. Leaving their keys out would change the shape
  // of the event.
  pl::PlaylistStateEvent ev{Deck::A, "id1", 1, std::nullopt, std::nullopt, true, false};
  EXPECT_EQ(app_lib::support::dump_json_text(ev.to_json()),
            R"({"deck":"A","playlistId":"id1","currentIndex":1,"currentEntry":null,"nextEntry":null,)"
            R"("isPreDecoding":true,"preDecodeReady":false})");
}

TEST(PlaylistRecords, EnumerationsAndGaplessRead) {
  EXPECT_EQ(app_lib::support::read_json<pl::LoopMode>(Json("single")).value(), pl::LoopMode::Single);
  // Variant names are matched with their case, so "Shuffle" is refused although "shuffle" exists,
  // and the error lists the accepted spellings.
  auto bad = app_lib::support::read_json<pl::PlaybackMode>(Json("Shuffle"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "unknown variant `Shuffle`, expected one of `ordered`, `shuffle`");
  // Zero is a real value here: overlapMs and curve are present and 0, which must not be taken for
  // missing.
  auto g = pl::GaplessConfig::read_json(Json::parse(R"({"preDecodeAheadMs":3000,"overlapMs":0,"curve":0})"));
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->pre_decode_ahead_ms, 3000u);
  // Without curve the read fails. The default of 1, checked below, is not filled in for an
  // incomplete object.
  auto missing = pl::GaplessConfig::read_json(Json::parse(R"({"preDecodeAheadMs":3000,"overlapMs":0})"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("missing field `curve`"), std::string::npos);
  EXPECT_EQ(pl::GaplessConfig{}.to_json().dump(), R"({"preDecodeAheadMs":5000,"overlapMs":0,"curve":1})");
}

// Sends an entry to its database row and back. The crossfade override and the cover art survive,
// while the key, energy, score and slot number set here come back empty or zero.
TEST(PlaylistRecords, RowMappingDropsWhatHasNoColumn) {
  pl::PlaylistEntry e = entry("a");
  e.musical_key = "8A";
  e.energy = 5;
  e.soft_score = 2.5;
  e.slot_index = 3;
  e.crossfade_override = pl::CrossfadeEntryConfig{1200, 1};
  e.cover_art = "data:image/png;base64,AAAA";
  pl::PlaylistEntry back = pl::db_track_to_entry(pl::entry_to_db_track("p", e, 7));
  EXPECT_EQ(back.crossfade_override, e.crossfade_override);
  EXPECT_EQ(back.cover_art, e.cover_art);
  EXPECT_FALSE(back.musical_key || back.energy || back.slot_index);
  EXPECT_EQ(back.soft_score, 0.0);
  // The third argument is the entry's position and becomes sort_order, which is how a row can
  // carry its place in the list.
  EXPECT_EQ(pl::entry_to_db_track("p", e, 7).sort_order, 7);

  // The stored crossfade text has an overlap but lacks its other field. The whole override is then
  // dropped, so an entry doesn't end up with a half-filled one.
  app_lib::db::DbPlaylistTrack half = pl::entry_to_db_track("p", e, 0);
  half.crossfade_json = R"({"overlapMs":100})";
  EXPECT_FALSE(pl::db_track_to_entry(half).crossfade_override);

  // Unknown text in a row falls back to local, ordered and no loop. "SERVER" and "Shuffle" differ
  // from known values only by case, and the empty loop mode matches nothing. Unlike the JSON
  // reader above, the row mapping raises no error.
  app_lib::db::DbPlaylist row{"id", "n", "", "SERVER", "Shuffle", "", 5, 6};
  pl::Playlist p = pl::db_to_playlist(row, {});
  EXPECT_EQ(p.scope, pl::PlaylistScope::Local);
  EXPECT_EQ(p.mode, pl::PlaybackMode::Ordered);
  EXPECT_EQ(p.loop_mode, pl::LoopMode::None);
}

TEST(PlaylistRecords, ShuffleIsAPermutationThatAvoidsTheEndedTrack) {
  std::vector<pl::PlaylistEntry> entries;
  for (int i = 0; i < 6; ++i) entries.push_back(entry("t" + std::to_string(i)));
  // The order is random, so one round proves little. A shuffle that ignored the ended track would
  // put index 2 first about one time in six, and 200 rounds make it practically certain to be
  // caught.
  for (int round = 0; round < 200; ++round) {
    auto order = pl::rebuild_shuffle(entries, entries[2].path);
    // The set folds duplicates together, so a size of 6 means six different indexes came back.
    std::set<std::size_t> seen(order.begin(), order.end());
    ASSERT_EQ(seen.size(), 6u);
    ASSERT_NE(order[0], 2u);
  }
  // With a single entry there is no other track to put first, so the ended one is allowed to lead.
  EXPECT_EQ(pl::rebuild_shuffle({entry("only")}, "/music/only.flac"), std::vector<std::size_t>{0});
  EXPECT_TRUE(pl::rebuild_shuffle({}, "").empty());
}

TEST_F(PlaylistEngineTest, EditsSurviveAReopenAndMetaKeepsTracks) {
  std::string id = make({"a", "b", "c", "d"});
  // The entry is taken out and put back at the target index: moving 0 to 2 turns a, b, c, d into
  // b, c, a, d. Index 1 in the crossfade edit below therefore means c.
  EXPECT_EQ(engine->reorder(id, 0, 2), pl::Edit(true));
  EXPECT_EQ(engine->update_meta(id, "Renamed", "desc"), pl::Edit(true));
  EXPECT_EQ(engine->set_mode(id, pl::PlaybackMode::Shuffle), pl::Edit(true));
  EXPECT_EQ(engine->set_entry_crossfade(id, 1, pl::CrossfadeEntryConfig{500, 1}), pl::Edit(true));
  reopen();
  auto p = engine->get(id);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(titles(*p), (std::vector<std::string>{"b", "c", "a", "d"}));
  EXPECT_EQ(p->name, "Renamed");
  EXPECT_EQ(p->mode, pl::PlaybackMode::Shuffle);
  EXPECT_EQ(p->current_index, 0u);
  // The shuffle mode is stored but the order is not. A playlist read back has an empty order until
  // one is built for it.
  EXPECT_TRUE(p->shuffle_order.empty());
  EXPECT_EQ(p->entries[1].crossfade_override, (pl::CrossfadeEntryConfig{500, 1}));
  // An empty value clears the override. The second reopen shows that the clearing reached the file
  // and not just memory.
  EXPECT_EQ(engine->set_entry_crossfade(id, 1, std::nullopt), pl::Edit(true));
  reopen();
  EXPECT_FALSE(engine->get(id)->entries[1].crossfade_override);
}

TEST_F(PlaylistEngineTest, RefusedEditsChangeNothing) {
  std::string id = make({"a", "b"});
  auto before = engine->get(id);
  // With two entries the valid indexes are 0 and 1, so 2 is one past the end and is refused as a
  // source and as a target. The six calls run before the loop starts, and the checks after it see
  // their combined effect.
  for (auto r : {engine->reorder(id, 0, 2), engine->reorder(id, 2, 0), engine->remove_entry(id, 2),
                 engine->set_entry_crossfade(id, 2, std::nullopt), engine->update_meta("nope", "x", ""),
                 engine->add_entries("nope", {entry("x")})})
    EXPECT_EQ(r, pl::Edit(false));
  // A refused edit must not touch the timestamp either, or the playlist would look changed when it
  // isn't.
  EXPECT_EQ(engine->get(id)->updated_at, before->updated_at);
  EXPECT_EQ(titles(*engine->get(id)), titles(*before));
}

TEST_F(PlaylistEngineTest, ListIsOldestFirstAndDeleteDetachesDecks) {
  auto first = engine->create("same", "", pl::PlaylistScope::Local);
  auto second = engine->create("same", "", pl::PlaylistScope::Server);
  ASSERT_TRUE(first && second);
  // Names need not be unique. Playlists are told apart by id alone.
  EXPECT_NE(first->id, second->id);
  auto list = engine->list_summaries();
  ASSERT_EQ(list.size(), 2u);
  // Less-or-equal, because two playlists created back to back can get the same timestamp.
  EXPECT_LE(list[0].created_at, list[1].created_at);
  std::string id = make({"a"});
  engine->load_to_deck(Deck::B, id, 0);
  // Deleting a playlist also empties the deck that was playing it, so a later advance finds
  // nothing instead of following a dead id.
  ASSERT_TRUE(engine->remove(id).has_value());
  EXPECT_FALSE(engine->deck_playlist(Deck::B));
  EXPECT_FALSE(engine->advance_deck(Deck::B));
  reopen();
  EXPECT_FALSE(engine->get(id));
  EXPECT_EQ(engine->list_summaries().size(), 2u);
}

TEST_F(PlaylistEngineTest, RemovingEntriesKeepsThePlayingOneCurrent) {
  std::string id = make({"a", "b", "c", "d"});
  engine->load_to_deck(Deck::A, id, 2);  // c
  // Removing an entry before the current one shifts the index down with it: c moves from 2 to 1
  // and stays current.
  EXPECT_EQ(engine->remove_entry(id, 0), pl::Edit(true));
  EXPECT_EQ(engine->get(id)->current_index, 1u);  // still c
  EXPECT_EQ(engine->advance_deck(Deck::A), std::optional<std::string>("/music/d.flac"));
  // The entries are b, c, d with d current at index 2. Once d is gone, index 2 no longer exists
  // and the position falls back to 1, the new last entry.
  EXPECT_EQ(engine->remove_entry(id, 2), pl::Edit(true));  // d, the current and last one
  EXPECT_EQ(engine->get(id)->current_index, 1u);
  std::string single = make({"x"});
  EXPECT_EQ(engine->set_mode(single, pl::PlaybackMode::Shuffle), pl::Edit(true));
  // Removing the only entry must leave index 0 and not step below zero, and the shuffle order must
  // not keep an index to the removed entry.
  EXPECT_EQ(engine->remove_entry(single, 0), pl::Edit(true));
  EXPECT_EQ(engine->get(single)->current_index, 0u);
  EXPECT_TRUE(engine->get(single)->shuffle_order.empty());
}

TEST_F(PlaylistEngineTest, NewEntriesJoinTheShuffleOrder) {
  std::string id = make({"a", "b"});
  // Turning shuffle on and off first gives an order built for two entries the chance to linger.
  // The four entries present later must still all be played.
  ASSERT_EQ(engine->set_mode(id, pl::PlaybackMode::Shuffle), pl::Edit(true));
  ASSERT_EQ(engine->set_mode(id, pl::PlaybackMode::Ordered), pl::Edit(true));
  ASSERT_EQ(engine->add_entries(id, {entry("c"), entry("d")}), pl::Edit(true));
  ASSERT_EQ(engine->set_mode(id, pl::PlaybackMode::Shuffle), pl::Edit(true));
  // One answer from the load and three from advancing make four. The set reaches size 4 only if no
  // track repeats and none is left out.
  std::set<std::string> played{engine->load_to_deck(Deck::A, id, 0).value()};
  for (int i = 0; i < 3; ++i) played.insert(engine->advance_deck(Deck::A).value());
  EXPECT_EQ(played.size(), 4u);
  EXPECT_FALSE(engine->advance_deck(Deck::A));  // loop mode none: the end of the pass
}

struct DeckCase {
  const char* name;
  pl::LoopMode loop;
  std::size_t start;
  std::vector<std::string> next;  // what advance answers, one per step ("" for nothing)
  std::string prev_from_start;    // what prev answers from the start position
};

// With no loop, the end answers nothing and the position stays. With playlist loop, c is followed
// by a, and going back from a gives c. Single repeats b on advance, yet prev still moves to a. A
// start of 10 in three entries is clamped to 2.
TEST_F(PlaylistEngineTest, DeckMovesByLoopMode) {
  const DeckCase cases[] = {
      {"none at the end stays", pl::LoopMode::None, 2, {"", ""}, "b"},
      {"playlist wraps", pl::LoopMode::Playlist, 2, {"a", "b"}, "b"},
      {"playlist prev wraps", pl::LoopMode::Playlist, 0, {"b"}, "c"},
      {"single repeats", pl::LoopMode::Single, 1, {"b", "b"}, "a"},
      {"start clamps", pl::LoopMode::None, 10, {""}, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string id = make({"a", "b", "c"});
    ASSERT_EQ(engine->set_loop_mode(id, c.loop), pl::Edit(true));
    ASSERT_TRUE(engine->load_to_deck(Deck::A, id, c.start).has_value());
    // Read after loading because the start may have been clamped: for a start of 10 this is 2.
    // Seeking back to it undoes the advances, so prev is measured from the true start.
    const std::size_t at = engine->get(id)->current_index;
    for (const auto& want : c.next) {
      auto got = engine->advance_deck(Deck::A);
      EXPECT_EQ(got.value_or(""), want.empty() ? "" : "/music/" + want + ".flac");
    }
    ASSERT_EQ(engine->seek_deck_to(Deck::A, at).has_value(), true);
    EXPECT_EQ(engine->prev_deck(Deck::A).value_or(""), "/music/" + c.prev_from_start + ".flac");
  }
}

TEST_F(PlaylistEngineTest, DeckSlotsAndStateEvent) {
  std::string id = make({"a", "b"});
  std::string empty = make({});
  EXPECT_FALSE(engine->load_to_deck(Deck::A, empty, 0));
  EXPECT_EQ(engine->deck_playlist(Deck::A), empty);  // attached even though nothing plays
  EXPECT_FALSE(engine->load_to_deck(Deck::A, "missing", 0));
  EXPECT_EQ(engine->deck_playlist(Deck::A), empty);  // an unknown id leaves the slot
  // Seeking fails although a playlist is attached, since index 0 doesn't exist in an empty one.
  EXPECT_FALSE(engine->seek_deck_to(Deck::A, 0));
  engine->load_to_deck(Deck::B, id, 0);
  auto ev = engine->deck_state_event(Deck::B, true, false);
  ASSERT_TRUE(ev.has_value());
  EXPECT_EQ(ev->deck, Deck::B);
  EXPECT_EQ(ev->current_entry->title, "a");
  EXPECT_EQ(ev->next_entry->title, "b");
  // Peeking and building the event only look ahead. Both report b as next, and the position stays
  // on a.
  EXPECT_EQ(engine->peek_next_for_deck(Deck::B)->title, "b");
  engine->unload_deck(Deck::B);
  EXPECT_FALSE(engine->deck_state_event(Deck::B, false, false));
  EXPECT_FALSE(engine->peek_next_for_deck(Deck::B));
  EXPECT_FALSE(engine->advance_deck(Deck::B));
}

TEST_F(PlaylistEngineTest, ShuffleLoadedFromStorageBuildsItsOrderOnAttach) {
  std::string id = make({"a", "b", "c"});
  ASSERT_EQ(engine->set_mode(id, pl::PlaybackMode::Shuffle), pl::Edit(true));
  reopen();
  EXPECT_FALSE(engine->seek_deck_to(Deck::A, 0));  // not attached yet
  // A start of 5 is past the end. An ordered playlist would clamp it to the last entry, but here
  // the order is built during the load and playback begins at its first position.
  auto path = engine->load_to_deck(Deck::A, id, 5);
  auto p = engine->get(id);
  EXPECT_EQ(p->current_index, 0u);
  ASSERT_EQ(p->shuffle_order.size(), 3u);
  // In shuffle mode current_index counts positions in shuffle_order, which in turn holds entry
  // indexes. The order is random, so the expected path is looked up through it.
  EXPECT_EQ(path, p->entries[p->shuffle_order[0]].path);
}

TEST_F(PlaylistEngineTest, ShuffleWrapDoesNotRepeatTheEndedTrack) {
  std::string id = make({"a", "b", "c"});
  ASSERT_EQ(engine->set_mode(id, pl::PlaybackMode::Shuffle), pl::Edit(true));
  ASSERT_EQ(engine->set_loop_mode(id, pl::LoopMode::Playlist), pl::Edit(true));
  // Blind reshuffling of three tracks would repeat the last one about once in three wraps, so 50
  // rounds expose it.
  for (int round = 0; round < 50; ++round) {
    engine->load_to_deck(Deck::A, id, 2);
    auto p = engine->get(id);
    // Position 2 is the last of the pass. Its track is noted before the advance, because the wrap
    // may change what a position resolves to.
    std::string last = p->resolve(2)->path;
    EXPECT_NE(engine->advance_deck(Deck::A).value(), last);
  }
}

TEST_F(PlaylistEngineTest, StorageFailureIsReported) {
  // The playlist is made before the trigger exists, so the setup writes go through and only the
  // later rename is refused.
  std::string id = make({"a"});
  // A trigger that refuses every change of the rows makes the database refuse the write.
  auto raw = app_lib::db::Connection::open((home.data() / "velko" / "velko.db").string(), {});
  ASSERT_TRUE(raw.has_value());
  ASSERT_TRUE(raw->exec("CREATE TRIGGER refuse BEFORE UPDATE ON playlists BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                  .has_value());
  auto r = engine->update_meta(id, "x", "");
  ASSERT_FALSE(r.has_value());
  // The part after the colon is the trigger's own message, passed up from the database behind the
  // engine's prefix.
  EXPECT_EQ(r.error(), "Failed to save playlist: refused");
  EXPECT_EQ(engine->get(id)->name, "x");  // memory keeps it; the next write stores it whole
}

}  // namespace
