/*
 * Exercises playlist rows and their track lists through the fixture's db object. Most tests insert
 * a playlist row first, replace its whole track list next, then read the rows back and compare
 * order and content. Where the API's own answers would not be proof enough, the test turns to SQL:
 * triggers force a write to fail part-way, raw inserts plant odd column values, and direct counts
 * look for leftover rows. A playlist has to exist before its tracks can be stored.
 */
#include "db_fixture.h"

using app_lib::db::DbPlaylist;
using app_lib::db::DbPlaylistTrack;
using namespace dbtest;

namespace {

// Filled by position, so it depends on the member order of DbPlaylist. The same number goes into
// the last two members; a test that needs another updated_at sets it afterwards.
DbPlaylist playlist(std::string id, std::int64_t created, std::string mode = "ordered") {
  return {std::move(id), "Name", "", "local", std::move(mode), "none", created, created};
}

DbPlaylistTrack track(std::string path, std::int64_t sort) {
  DbPlaylistTrack t;
  t.playlist_id = "ignored";  // the operation's id is written instead
  t.path = std::move(path);
  // Reads t.path because the parameter has already been moved from.
  t.title = "Title " + t.path;
  t.artist = "Artist";
  t.duration_secs = 200.25;
  t.bpm = 128.5f;
  // 0.3 has no exact binary form, unlike 128.5, so this field shows whether a float survives the
  // trip through the database.
  t.cue_in_secs = 0.3f;
  t.crossfade_json = R"({"overlapMs":3000,"curve":"equal_power"})";
  t.sort_order = sort;
  return t;
}

std::vector<std::string> paths(const std::vector<DbPlaylistTrack>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.path);
  return out;
}

using Paths = std::vector<std::string>;

}  // namespace

using PlaylistsTest = DbTest;

TEST_F(PlaylistsTest, RowsListByCreationAndRewriteKeepsTracks) {
  EXPECT_EQ(db->playlist_count(), 0);
  expect_held(db->playlist_insert(playlist("late", 200)));
  expect_held(db->playlist_insert(playlist("early", 100)));
  ASSERT_TRUE(db->tracks_replace_all("early", {track("/a.mp3", 0), track("/b.mp3", 1)}).has_value());

  DbPlaylist renamed = playlist("early", 100, "shuffle");
  renamed.name = "Renamed";
  renamed.loop_mode = "playlist";
  renamed.scope = "server";
  renamed.updated_at = 300;
  // The id is already stored, so this acts as an update and the count stays 2. A rewrite that
  // removed the old row first could take the two tracks with it; the path check below would show
  // that.
  expect_held(db->playlist_insert(renamed));

  EXPECT_EQ(db->playlist_count(), 2);
  auto all = db->playlist_list_all();
  ASSERT_EQ(all.size(), 2u);
  // "late" went in first with 200, yet "early" with 100 is listed first.
  EXPECT_EQ(all[0], renamed);
  EXPECT_EQ(all[1].id, "late");
  EXPECT_EQ(paths(db->tracks_for_playlist("early")), (Paths{"/a.mp3", "/b.mp3"}));
  EXPECT_TRUE(db->tracks_for_playlist("late").empty());
  EXPECT_TRUE(db->tracks_for_playlist("nobody").empty());
}

TEST_F(PlaylistsTest, ReplaceAllStoresTheGivenOrderAndFields) {
  expect_held(db->playlist_insert(playlist("p", 1)));
  ASSERT_TRUE(db->tracks_replace_all("p", {track("/old.mp3", 0)}).has_value());
  DbPlaylistTrack bare;
  bare.path = "/bare.flac";
  // The bare track keeps its default sort_order, which sorts before 1, so the given order c, bare,
  // b comes back as bare, b, c. The earlier /old.mp3 must be gone.
  ASSERT_TRUE(db->tracks_replace_all("p", {track("/c.mp3", 2), bare, track("/b.mp3", 1)}).has_value());

  auto rows = db->tracks_for_playlist("p");
  // An assertion that ends the test, because the lines below index into rows.
  ASSERT_EQ(paths(rows), (Paths{"/bare.flac", "/b.mp3", "/c.mp3"}));
  EXPECT_EQ(rows[0].playlist_id, "p");
  EXPECT_FALSE(rows[0].artist.has_value());
  EXPECT_FALSE(rows[0].bpm.has_value());
  EXPECT_FALSE(rows[0].crossfade_json.has_value());
  DbPlaylistTrack expected = track("/b.mp3", 1);
  expected.playlist_id = "p";
  // The database assigns the rowid, so it is copied from the result; all other fields are compared
  // for real.
  expected.rowid = rows[1].rowid;
  EXPECT_EQ(rows[1], expected);  // f32 values narrow back to the same f32
  EXPECT_GT(rows[1].rowid, 1);   // new rows, new ids

  // An empty list is a valid replacement and clears the playlist.
  ASSERT_TRUE(db->tracks_replace_all("p", {}).has_value());
  EXPECT_TRUE(db->tracks_for_playlist("p").empty());
}

TEST_F(PlaylistsTest, FailingInsertKeepsTheOldTracks) {
  expect_held(db->playlist_insert(playlist("p", 1)));
  ASSERT_TRUE(db->tracks_replace_all("p", {track("/keep1.mp3", 0), track("/keep2.mp3", 1)}).has_value());
  // Refuses one path only, so the track before it is accepted and the failure comes in the middle
  // of the write.
  raw("CREATE TRIGGER refuse BEFORE INSERT ON playlist_tracks WHEN NEW.path = '/bad.mp3' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");

  auto r = db->tracks_replace_all("p", {track("/new.mp3", 0), track("/bad.mp3", 1), track("/new2.mp3", 2)});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "refused by test");
  // Both the removal of the old tracks and the insert of /new.mp3 must have been undone for this
  // to hold.
  EXPECT_EQ(paths(db->tracks_for_playlist("p")), (Paths{"/keep1.mp3", "/keep2.mp3"}));

  // A playlist without its row refuses every track: nothing is stored and the failure is answered.
  EXPECT_FALSE(db->tracks_replace_all("ghost", {track("/x.mp3", 0)}).has_value());
  EXPECT_EQ(sqlite_cli(file(), "SELECT COUNT(*) FROM playlist_tracks WHERE playlist_id='ghost';"), "0\n");
  // The connection is usable afterwards.
  ASSERT_TRUE(db->tracks_replace_all("p", {track("/after.mp3", 0)}).has_value());
  EXPECT_EQ(paths(db->tracks_for_playlist("p")), (Paths{"/after.mp3"}));
}

TEST_F(PlaylistsTest, CoverArtAndDelete) {
  expect_held(db->playlist_insert(playlist("p", 1)));
  expect_held(db->playlist_insert(playlist("q", 2)));
  ASSERT_TRUE(db->tracks_replace_all("p", {track("/same.mp3", 0), track("/other.mp3", 1), track("/same.mp3", 2)}));
  ASSERT_TRUE(db->tracks_replace_all("q", {track("/same.mp3", 0)}));

  // The path occurs twice in "p", at positions 0 and 2, and both copies must change. The same path
  // in "q" must not.
  expect_held(db->track_update_cover_art("p", "/same.mp3", "data:image/png;base64,AAAA"));
  auto p = db->tracks_for_playlist("p");
  EXPECT_EQ(p[0].cover_art, "data:image/png;base64,AAAA");
  EXPECT_FALSE(p[1].cover_art.has_value());
  EXPECT_EQ(p[2].cover_art, "data:image/png;base64,AAAA");
  EXPECT_FALSE(db->tracks_for_playlist("q")[0].cover_art.has_value());
  expect_held(db->track_update_cover_art("p", "/same.mp3", std::nullopt));
  EXPECT_FALSE(db->tracks_for_playlist("p")[0].cover_art.has_value());

  // Deleting an id without a row passes the same check as a real delete.
  expect_held(db->playlist_delete("nobody"));
  expect_held(db->playlist_delete("p"));
  EXPECT_EQ(db->playlist_count(), 1);
  // Counted in the table itself, since tracks left behind by a deleted playlist might not show
  // through the API.
  EXPECT_EQ(sqlite_cli(file(), "SELECT COUNT(*) FROM playlist_tracks WHERE playlist_id='p';"), "0\n");
  EXPECT_EQ(db->tracks_for_playlist("q").size(), 1u);
}

TEST_F(PlaylistsTest, LenientAndStrictColumnReads) {
  expect_held(db->playlist_insert(playlist("p", 1)));
  // An integer duration is converted, while a blob title and a fractional sort order each cost
  // only their own row.
  raw("INSERT INTO playlist_tracks (playlist_id, path, title, duration_secs, sort_order) VALUES ('p', '/int.mp3', 't', 180, 0);"
      "INSERT INTO playlist_tracks (playlist_id, path, title, sort_order) VALUES ('p', '/blobtitle.mp3', X'74', 1);"
      "INSERT INTO playlist_tracks (playlist_id, path, title, sort_order) VALUES ('p', '/realsort.mp3', 't', 2.5);");
  auto rows = db->tracks_for_playlist("p");
  ASSERT_EQ(paths(rows), (Paths{"/int.mp3"}));
  EXPECT_EQ(rows[0].duration_secs, 180.0);
  raw("INSERT INTO playlists (id, name, created_at) VALUES ('bad', 'x', 'then')");
  // Counting does not convert created_at, so the row holding 'then' is counted but not listed: 2
  // against 1.
  EXPECT_EQ(db->playlist_count(), 2);
  EXPECT_EQ(db->playlist_list_all().size(), 1u);
}
