// Every write of the engine database answers SQLite's message when the file refuses
// it, instead of dropping it: one row of each table is stored, then every table
// refuses INSERT, UPDATE and DELETE, and each write is tried in turn.
#include <functional>

#include <fmt/format.h>

#include "db_fixture.h"

using namespace app_lib::db;
using namespace dbtest;

namespace {

// Reduces results with different value types to one form, so all the writes fit the same function
// type in the table below. An accepted write gives nullopt, which never equals the expected
// message, so a write that slips through fails the check.
template <class T>
std::optional<std::string> failure(const std::expected<T, std::string>& r) {
  if (r) return std::nullopt;
  return r.error();
}

// These names go straight into the trigger SQL. A new table must be added here before its writes
// can be tested: without triggers it would accept them.
constexpr const char* kTables[] = {"settings",          "cart_banks",        "cart_pads",       "mic_slot_configs",
                                   "broadcast_configs", "playout_log",       "automation_log",  "playlists",
                                   "playlist_tracks",   "broadcast_queue",   "smart_playlists", "schedule_blocks",
                                   "station_programs",  "automation_scripts"};

// The bank_id is the id of the bank stored first in the test, so the pad belongs to a row that
// exists.
DbCartPad pad() {
  DbCartPad p;
  p.id = "pad";
  p.bank_id = "bank";
  return p;
}

// The path must stay equal to the one given to track_update_cover_art below, or that update would
// match no row and have nothing to refuse.
DbPlaylistTrack playlist_track() {
  DbPlaylistTrack t;
  t.path = "/a.mp3";
  return t;
}

// Linked to the program built by program(), so program_delete runs with a block that still points
// to its program.
DbScheduleBlock block() {
  DbScheduleBlock b;
  b.id = "blk";
  b.date = "2026-06-01";
  b.program_id = "prog";
  return b;
}

DbStationProgram program() {
  DbStationProgram p;
  p.id = "prog";
  p.title = "Show";
  p.slug = "show";
  return p;
}

// The values in these records are positional, so a field added in the middle of one of the structs
// shifts the ones after it. Their ids are the ones the update and delete cases name: "mic1", "bp",
// "pl", "sp" and "sc".
const DbMicSlotConfig kSlot{"mic1", "Host", "microphone", std::nullopt, std::nullopt, 0.8f, 0};
const DbBroadcastProfile kProfile{"bp", "Main", "{}", false};
const DbPlayoutEntry kPlayed{"e1", "2026-05-01T00:00:00Z", "T", "A", "B", 1.0, "A", "/a.mp3", 1};
const DbAutomationLogEntry kFired{0, "rule", "local", "t", "schedule", "play", "", true};
const DbPlaylist kPlaylist{"pl", "Name", "", "local", "ordered", "none", 1, 1};
const DbQueueEntry kQueued{"s1", "/a.mp3", "T", std::nullopt, std::nullopt, 1.0, std::nullopt, "normal", 0};
const DbSmartPlaylist kSmart{"sp", "Name", "", "[]", "rules", std::nullopt, "{}", std::nullopt, 1, 1};
const DbAutomationScript kScript{"sc", "Name", "", "PLAY 1", 1, 1};

}  // namespace

using WriteFailuresTest = DbTest;

TEST_F(WriteFailuresTest, EveryWriteAnswersTheRefusal) {
  // The rows must be stored before the triggers exist. SQLite fires a trigger once per affected
  // row, so an update or delete on an empty table would touch nothing and succeed. Parents go in
  // before the rows that name them: bank before pad, playlist before tracks, program before block.
  expect_held(db->set_setting("k", "v"));
  expect_held(db->cart_bank_insert({"bank", "Bank", 0}));
  expect_held(db->cart_pad_insert(pad()));
  expect_held(db->mic_slot_upsert(kSlot));
  expect_held(db->bcast_profile_upsert(kProfile));
  expect_held(db->playout_log_append(kPlayed));
  expect_held(db->automation_log_append(kFired));
  expect_held(db->playlist_insert(kPlaylist));
  expect_held(db->tracks_replace_all("pl", {playlist_track()}));
  expect_held(db->queue_save_all({kQueued}));
  expect_held(db->smart_insert(kSmart));
  expect_held(db->program_upsert(program()));
  expect_held(db->schedule_insert(block()));
  expect_held(db->script_insert(kScript));
  // Makes three triggers for each of the 14 tables, 42 in all, with names such as
  // refuse_settings_INSERT. RAISE ends the statement with 'refused' as SQLite's error message,
  // which is the text the writes have to pass on.
  for (const char* table : kTables)
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
      raw(fmt::format("CREATE TRIGGER refuse_{0}_{1} BEFORE {1} ON {0} BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                      table, op));

  // The writes are kept as functions so that none runs while the table is being built. They all
  // meet the same stored rows, because a refused write leaves the database as it was for the next
  // one.
  struct Case {
    const char* name;
    std::function<std::optional<std::string>()> write;
  } cases[] = {
      {"set_setting", [&] { return failure(db->set_setting("k", "w")); }},
      {"delete_setting", [&] { return failure(db->delete_setting("k")); }},
      {"cart_bank_insert",
       [&] {
         // Uses an id that is not stored yet. Other inserts, such as cart_pad_insert below, repeat
         // a stored row and must still answer the trigger's text, since a BEFORE trigger runs
         // ahead of the uniqueness check.
         return failure(db->cart_bank_insert({"bank2", "Bank", 1}));
       }},
      {"cart_bank_delete", [&] { return failure(db->cart_bank_delete("bank")); }},
      {"cart_pad_insert", [&] { return failure(db->cart_pad_insert(pad())); }},
      {"cart_pad_update", [&] { return failure(db->cart_pad_update(pad())); }},
      {"cart_pad_delete", [&] { return failure(db->cart_pad_delete("pad")); }},
      {"mic_slot_upsert", [&] { return failure(db->mic_slot_upsert(kSlot)); }},
      {"mic_slot_delete", [&] { return failure(db->mic_slot_delete("mic1")); }},
      {"bcast_profile_upsert", [&] { return failure(db->bcast_profile_upsert(kProfile)); }},
      {"bcast_profile_delete", [&] { return failure(db->bcast_profile_delete("bp")); }},
      {"bcast_profile_set_active", [&] { return failure(db->bcast_profile_set_active("bp")); }},
      {"playout_log_append", [&] { return failure(db->playout_log_append(kPlayed)); }},
      {"playout_log_clear", [&] { return failure(db->playout_log_clear()); }},
      {"automation_log_append", [&] { return failure(db->automation_log_append(kFired)); }},
      {"automation_log_clear", [&] { return failure(db->automation_log_clear()); }},
      {"playlist_insert", [&] { return failure(db->playlist_insert(kPlaylist)); }},
      {"tracks_replace_all", [&] { return failure(db->tracks_replace_all("pl", {playlist_track()})); }},
      {"track_update_cover_art", [&] { return failure(db->track_update_cover_art("pl", "/a.mp3", "data:x")); }},
      {"playlist_delete", [&] { return failure(db->playlist_delete("pl")); }},
      {"queue_save_all", [&] { return failure(db->queue_save_all({kQueued})); }},
      {"smart_insert", [&] { return failure(db->smart_insert(kSmart)); }},
      {"smart_update", [&] { return failure(db->smart_update(kSmart)); }},
      {"smart_delete", [&] { return failure(db->smart_delete("sp")); }},
      {"schedule_insert", [&] { return failure(db->schedule_insert(block())); }},
      {"schedule_update", [&] { return failure(db->schedule_update(block())); }},
      {"schedule_delete", [&] { return failure(db->schedule_delete("blk")); }},
      {"program_upsert", [&] { return failure(db->program_upsert(program())); }},
      {"program_delete", [&] { return failure(db->program_delete("prog")); }},
      {"script_insert", [&] { return failure(db->script_insert(kScript)); }},
      {"script_update", [&] { return failure(db->script_update("sc", "New", {}, {}, 2)); }},
      {"script_delete", [&] { return failure(db->script_delete("sc")); }},
  };
  // EXPECT lets the loop go on after a failure, so one run names all the writes that lost their
  // message.
  for (const auto& c : cases) EXPECT_EQ(c.write(), "refused") << c.name;
  // The cases tried to set this key to "w" and to delete it, so "v" rules out both.
  EXPECT_EQ(db->get_setting("k"), "v");  // nothing refused was stored
}
