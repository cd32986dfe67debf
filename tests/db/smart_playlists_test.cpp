/*
 * Covers the life of smart playlist rows: insert, listing by creation time, update, delete, and
 * replacement by id. Records are compared whole where possible, and the JSON fields are treated as
 * plain text. A second test plants rows with unfitting column types and expects the list to go on
 * without them.
 */
#include "db_fixture.h"

using app_lib::db::DbSmartPlaylist;
using namespace dbtest;

namespace {

// Filled by position; the same number goes into the last two members, created_at and updated_at.
DbSmartPlaylist smart(std::string id, std::int64_t created) {
  return {std::move(id),
          "Name",
          "",
          R"([{"logic":"and","conditions":[],"count":10}])",
          "rules",
          "script-1",
          R"({"trackRepeatMins":60})",
          "fallback-1",
          created,
          created};
}

}  // namespace

using SmartPlaylistsTest = DbTest;

TEST_F(SmartPlaylistsTest, ListInsertUpdateDelete) {
  EXPECT_TRUE(db->smart_list().empty());
  expect_held(db->smart_insert(smart("b", 200)));
  expect_held(db->smart_insert(smart("a", 100)));
  DbSmartPlaylist broken = smart("c", 300);
  broken.rules_json = "[not json";
  expect_held(db->smart_insert(broken));

  auto all = db->smart_list();
  ASSERT_EQ(all.size(), 3u);
  // Inserted as 200, 100, 300 and listed as 100, 200, 300.
  EXPECT_EQ(all[0], smart("a", 100));
  EXPECT_EQ(all[2].rules_json, "[not json");  // kept as given

  // Were 999 written back, "a" would move behind "c" with its 300, which the order check below
  // would show.
  DbSmartPlaylist edited = smart("a", 999);  // created_at in the record is not written back
  edited.name = "Edited";
  edited.script_id.reset();
  edited.fallback_id.reset();
  edited.updated_at = 500;
  EXPECT_EQ(db->smart_update(edited), true);
  all = db->smart_list();
  EXPECT_EQ(all[0].id, "a");  // order by creation unchanged
  EXPECT_EQ(all[0].created_at, 100);
  EXPECT_EQ(all[0].updated_at, 500);
  EXPECT_EQ(all[0].name, "Edited");
  EXPECT_FALSE(all[0].script_id.has_value());  // absent clears, it does not keep
  EXPECT_FALSE(all[0].fallback_id.has_value());

  // An unknown id answers false and adds no row; the size of 2 further down confirms it.
  EXPECT_EQ(db->smart_update(smart("missing", 1)), false);
  EXPECT_EQ(db->smart_delete("b"), true);
  EXPECT_EQ(db->smart_delete("b"), false);
  EXPECT_EQ(db->smart_list().size(), 2u);

  // Replacing by id rewrites the whole row.
  expect_held(db->smart_insert(smart("c", 300)));
  // "b" is gone, so "c" is now at index 1. Its broken rules text must have been replaced as well.
  EXPECT_EQ(db->smart_list()[1], smart("c", 300));
}

TEST_F(SmartPlaylistsTest, RowsThatDoNotConvertAreSkipped) {
  expect_held(db->smart_insert(smart("ok", 1)));
  // SQLite stores a value that does not fit the declared type as it is, so both inserts succeed
  // and it is the read that drops the rows.
  raw("INSERT INTO smart_playlists (id, name, created_at) VALUES ('text-time', 'x', 'now')");
  raw("INSERT INTO smart_playlists (id, name, behaviour_json) VALUES ('blob', 'x', X'7B7D')");
  auto all = db->smart_list();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, "ok");
}
