// The playlist, deck-playlist, gapless and standby commands over a real engine and a
// real engine database.
#include <gtest/gtest.h>

#include "../common/engine_probe.h"
#include "app/playlists.h"
#include "engine_commands.h"

namespace app_lib {
namespace {

using support::Json;

// Sends commands by name with their arguments as JSON text and checks the text that comes back, so
// key order and spacing count wherever a whole answer is compared. The first test runs on an
// engine with no playlist store; the others call ready() first, then create() for a playlist id
// that goes into the later arguments. Since an edit's own answer says little, most edits are
// followed by a get or list command that shows what was kept.
std::string entries_json(std::initializer_list<const char*> names) {
  Json list = Json::array();
  for (const char* n : names)
    list.push_back(
        {{"path", std::string("/music/") + n + ".flac"}, {"title", n}, {"durationSecs", 4}, {"softScore", 0}});
  return list.dump();
}

struct PlaylistCommands : EngineCommands {
  // The playlist store and the engine get the same database, which lets a test look in temp.db for
  // what a command stored.
  void ready() {
    engine->seams().playlists->build(temp.db);
    app::EngineProbe(*engine).attach_database(temp.db);
  }
  std::string create(const char* name = "Morning") {
    // An "err: ..." answer is not JSON, so parse throws here: calling create() before ready() ends
    // the test at this line.
    auto p = Json::parse(
        call("create_playlist", Json{{"name", name}, {"description", ""}, {"scope", "local"}}.dump().c_str()));
    return p["id"];
  }
  // `rest` is a copy, and its "id" is overwritten if present. The result is a temporary: its
  // c_str() lasts only to the end of the full expression, long enough for the call it is passed
  // to. Commands that want "playlistId" build their arguments themselves.
  std::string with_id(const std::string& id, Json rest = Json::object()) {
    rest["id"] = id;
    return rest.dump();
  }
};

TEST_F(PlaylistCommands, BeforeStartUpAnswerNeutralValues) {
  EXPECT_EQ(call("create_playlist", R"({"name":"x","description":"","scope":"local"})"),
            "err: Playlist engine not ready");
  EXPECT_EQ(call("list_playlists"), "[]");
  EXPECT_EQ(call("get_playlist", R"({"id":"x"})"), "null");
  // Edits store what they change: with nowhere to store, they say so.
  EXPECT_EQ(call("update_playlist_meta", R"({"id":"x","name":"n","description":""})"),
            "err: Playlist engine not ready");
  EXPECT_EQ(call("delete_playlist", R"({"id":"x"})"), "err: Playlist engine not ready");
  EXPECT_EQ(call("get_gapless_config"), R"({"preDecodeAheadMs":5000,"overlapMs":0,"curve":1})");
  EXPECT_EQ(call("set_gapless_config", R"({"config":{"preDecodeAheadMs":1,"overlapMs":0,"curve":0}})"), "null");
  // The set just above answered "null", the same as a set that works, yet its 1 ms was not kept.
  // Only this second read shows that.
  EXPECT_EQ(call("get_gapless_config"), R"({"preDecodeAheadMs":5000,"overlapMs":0,"curve":1})");
  EXPECT_EQ(call("playlist_next", R"({"deck":"A"})"), "null");
  EXPECT_EQ(call("get_active_playlist_state", R"({"deck":"A"})"), "null");
  EXPECT_EQ(call("get_standby_source"), "null");
  EXPECT_EQ(call("clear_standby_source"), "false");
}

TEST_F(PlaylistCommands, EditEntriesThroughTheCommands) {
  ready();
  std::string id = create();
  EXPECT_EQ(call("add_tracks_to_playlist",
                 with_id(id, {{"entries", Json::parse(entries_json({"a", "b", "c", "d"}))}}).c_str()),
            "true");
  // `to` is the entry's index after the move: a b c d becomes b c a d. Inserting before the old
  // index 2 would give b a c d instead.
  EXPECT_EQ(call("reorder_playlist_tracks", with_id(id, {{"from", 0}, {"to", 2}}).c_str()), "true");
  // Moving an entry onto itself counts as success and changes nothing.
  EXPECT_EQ(call("reorder_playlist_tracks", with_id(id, {{"from", 1}, {"to", 1}}).c_str()), "true");
  // Four entries have indexes 0 to 3, so 4 is the first one out of range, here and in the removal
  // below. Both are refused, not clamped to the last entry.
  EXPECT_EQ(call("reorder_playlist_tracks", with_id(id, {{"from", 0}, {"to", 4}}).c_str()), "false");
  EXPECT_EQ(call("remove_track_from_playlist", with_id(id, {{"index", 4}}).c_str()), "false");
  EXPECT_EQ(call("set_playlist_loop_mode", with_id(id, {{"mode", "playlist"}}).c_str()), "true");
  EXPECT_EQ(call("set_playlist_scope", with_id(id, {{"scope", "server"}}).c_str()), "true");
  // Index 0 is "b" by now, because the reorder has already happened.
  EXPECT_EQ(call("set_entry_crossfade",
                 Json{{"playlistId", id}, {"index", 0}, {"config", {{"overlapMs", 800}, {"curve", 1}}}}.dump().c_str()),
            "true");
  // No config is given here either, but the index is what gets refused: the same call with index 0
  // succeeds further down.
  EXPECT_EQ(call("set_entry_crossfade", Json{{"playlistId", id}, {"index", 9}}.dump().c_str()), "false");
  auto p = Json::parse(call("get_playlist", with_id(id).c_str()));
  std::vector<std::string> titles;
  for (auto& e : p["entries"]) titles.push_back(e["title"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"b", "c", "a", "d"}));
  EXPECT_EQ(p["loopMode"], "playlist");
  EXPECT_EQ(p["scope"], "server");
  EXPECT_EQ(p["entries"][0]["crossfadeOverride"], Json::parse(R"({"overlapMs":800,"curve":1})"));
  // Leaving out "config" removes the override, and the entry then reads back as null.
  EXPECT_EQ(call("set_entry_crossfade", Json{{"playlistId", id}, {"index", 0}}.dump().c_str()), "true");
  EXPECT_EQ(Json::parse(call("get_playlist", with_id(id).c_str()))["entries"][0]["crossfadeOverride"], nullptr);

  auto list = Json::parse(call("list_playlists"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["trackCount"], 4);
  EXPECT_EQ(call("delete_playlist", with_id(id).c_str()), "null");
  EXPECT_EQ(call("get_playlist", with_id(id).c_str()), "null");
}

TEST_F(PlaylistCommands, BadArgumentsFailWithTheBridgeText) {
  ready();
  std::string id = create();
  // `args` owns its text because with_id() and dump() return temporaries; the other two fields
  // point at literals.
  struct Case {
    const char* name;
    std::string args;
    const char* needle;
  } cases[] = {
      {"set_playlist_mode", with_id(id, {{"mode", "Shuffle"}}), "unknown variant `Shuffle`"},
      {"create_playlist", R"({"name":"x","description":""})", "missing required key scope"},
      {"add_tracks_to_playlist",
       with_id(id, {{"entries", Json::parse(R"([{"path":"/a","title":"a","durationSecs":1}])")}}),
       "missing field `softScore`"},
      {"set_gapless_config", R"({"config":{"preDecodeAheadMs":1,"overlapMs":0}})", "missing field `curve`"},
      {"preview_segue", Json{{"playlistId", id}}.dump(), "missing required key fromIndex"},
      {"cache_playlist_track_cover_art", with_id(id, {{"path", "relative.flac"}}), "File path must be absolute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer = call(c.name, c.args.c_str());
    // Only a fragment is looked for, so the wording around it may change without failing the test.
    EXPECT_NE(answer.find(c.needle), std::string::npos) << answer;
  }
  // With both keys present the arguments pass, and the error comes from the command itself.
  EXPECT_EQ(call("preview_segue", Json{{"playlistId", id}, {"fromIndex", 0}}.dump().c_str()),
            "err: Segue preview not yet fully implemented");
  // The refused "Shuffle" left the mode a new playlist starts with.
  EXPECT_EQ(Json::parse(call("get_playlist", with_id(id).c_str()))["mode"], "ordered");
}

TEST_F(PlaylistCommands, StandbySourceMarksItsPlaylist) {
  ready();
  std::string p = create("P"), q = create("Q");
  // Three refusals: the kind is case-sensitive, the id must exist, and "smart" does not match an
  // ordinary playlist's id.
  EXPECT_EQ(call("set_standby_source", Json{{"id", p}, {"kind", "Playlist"}}.dump().c_str()), "false");
  EXPECT_EQ(call("set_standby_source", Json{{"id", "nope"}, {"kind", "playlist"}}.dump().c_str()), "false");
  EXPECT_EQ(call("set_standby_source", Json{{"id", p}, {"kind", "smart"}}.dump().c_str()), "false");
  EXPECT_EQ(call("get_standby_source"), "null");
  EXPECT_EQ(call("set_standby_source", Json{{"id", p}, {"kind", "playlist"}}.dump().c_str()), "true");
  auto list = Json::parse(call("list_playlists"));
  ASSERT_EQ(list.size(), 2u);
  // The right side is a bool, true for P only, so Q must be reported as false, not merely left
  // out.
  for (auto& s : list) EXPECT_EQ(s["isStandby"], s["id"] == p);
  EXPECT_EQ(Json::parse(call("get_playlist", with_id(p).c_str()))["isStandby"], true);
  EXPECT_EQ(Json::parse(call("get_playlist", with_id(q).c_str()))["isStandby"], false);
  EXPECT_EQ(call("get_standby_source"), Json({{"id", p}, {"kind", "playlist"}, {"name", "P"}}).dump());
  EXPECT_EQ(call("delete_playlist", with_id(p).c_str()), "null");
  // The stored id now names a deleted playlist, which reads as no standby source at all.
  EXPECT_EQ(call("get_standby_source"), "null");
  EXPECT_EQ(temp.db->get_setting("standby.source.id"), p);  // the stored keys stay
  // True although the getter already answered "null": there were still stored keys to remove.
  EXPECT_EQ(call("clear_standby_source"), "true");
  EXPECT_FALSE(temp.db->get_setting("standby.source.id"));
}

TEST_F(PlaylistCommands, DeckBindingAndState) {
  ready();
  std::string id = create();
  call("add_tracks_to_playlist",
       with_id(id, {{"entries", Json::parse(entries_json({"a", "b", "c", "d", "e"}))}}).c_str());
  // The lower-case deck name is accepted and reported back as "B". A start index of 99 over five
  // entries is clamped to 4, the last, so there is no next entry.
  EXPECT_EQ(call("load_playlist_to_deck", Json{{"deck", "b"}, {"playlistId", id}, {"startIndex", 99}}.dump().c_str()),
            "null");
  auto state = Json::parse(call("get_active_playlist_state", R"({"deck":"B"})"));
  EXPECT_EQ(state["deck"], "B");
  EXPECT_EQ(state["currentIndex"], 4);
  EXPECT_EQ(state["currentEntry"]["title"], "e");
  EXPECT_EQ(state["nextEntry"], nullptr);
  EXPECT_EQ(state["isPreDecoding"], false);
  EXPECT_EQ(call("get_active_playlist_state", R"({"deck":"A"})"), "null");
  EXPECT_EQ(
      call("load_playlist_to_deck", Json{{"deck", "A"}, {"playlistId", "nope"}, {"startIndex", 0}}.dump().c_str()),
      "null");
  // Loading an unknown playlist answers "null" just as a good load does; only the deck's state
  // shows that nothing was bound.
  EXPECT_EQ(call("get_active_playlist_state", R"({"deck":"A"})"), "null");
  EXPECT_EQ(call("playlist_prev", R"({"deck":"B"})"), "null");
  EXPECT_EQ(Json::parse(call("get_active_playlist_state", R"({"deck":"B"})"))["currentIndex"], 3);
  // The index counts from 0, so 1 is "b".
  EXPECT_EQ(call("playlist_seek_to", R"({"deck":"B","index":1})"), "null");
  EXPECT_EQ(Json::parse(call("get_active_playlist_state", R"({"deck":"B"})"))["currentEntry"]["title"], "b");
  EXPECT_EQ(call("unload_playlist_from_deck", R"({"deck":"B"})"), "null");
  EXPECT_EQ(call("get_active_playlist_state", R"({"deck":"B"})"), "null");
  EXPECT_EQ(call("set_gapless_config", R"({"config":{"preDecodeAheadMs":3000,"overlapMs":500,"curve":0}})"), "null");
  // After ready() the same command does keep its values, unlike before start-up.
  EXPECT_EQ(call("get_gapless_config"), R"({"preDecodeAheadMs":3000,"overlapMs":500,"curve":0})");
}

}  // namespace
}  // namespace app_lib
