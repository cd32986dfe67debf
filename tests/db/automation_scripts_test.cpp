/*
 * Stores automation scripts through the fixture's VelkoDb handle and reads them back by id and as
 * a list. The tests pin down the list order, what a patch leaves alone and the answers for unknown
 * ids. A row the API would not write goes in by raw SQL on a second connection to the same file.
 */
#include "db_fixture.h"

using app_lib::db::DbAutomationScript;
using namespace dbtest;

using AutomationScriptsTest = DbTest;

TEST_F(AutomationScriptsTest, InsertListGetDelete) {
  expect_held(db->script_insert({"late", "Late", "", "PLAY 1", 300, 301}));
  expect_held(db->script_insert({"early", "Early", "first", "QUEUE x", 100, 900}));  // updated last, created first
  auto all = db->script_list();
  ASSERT_EQ(all.size(), 2u);
  // The list goes by creation time: 100 comes before 300, although 900 is the later update.
  EXPECT_EQ(all[0], (DbAutomationScript{"early", "Early", "first", "QUEUE x", 100, 900}));
  EXPECT_EQ(all[1].id, "late");

  // Inserting a stored id replaces its row instead of failing, which is why one script is left at
  // the end.
  expect_held(db->script_insert({"late", "Replaced", "d", "S", 300, 400}));
  EXPECT_EQ(db->script_get("late"), (DbAutomationScript{"late", "Replaced", "d", "S", 300, 400}));
  EXPECT_EQ(db->script_get("missing"), std::nullopt);

  EXPECT_EQ(db->script_delete("late"), true);
  EXPECT_EQ(db->script_delete("late"), false);
  EXPECT_EQ(db->script_list().size(), 1u);
}

TEST_F(AutomationScriptsTest, PatchKeepsWhatIsNotGiven) {
  expect_held(db->script_insert({"s", "Name", "Desc", "OLD", 1, 1}));
  struct Case {
    const char* name;
    std::optional<std::string> new_name, new_desc, new_source;
    DbAutomationScript after;
  } cases[] = {
      {"only source", {}, {}, "NEW", {"s", "Name", "Desc", "NEW", 1, 10}},
      {"empty description clears", {}, "", {}, {"s", "Name", "", "NEW", 1, 11}},
      {"nothing given still stamps", {}, {}, {}, {"s", "Name", "", "NEW", 1, 12}},
      {"sql-looking name is a value",
       "x'); DELETE FROM automation_scripts;--",
       {},
       {},
       {"s", "x'); DELETE FROM automation_scripts;--", "", "NEW", 1, 13}},
  };
  // The cases patch one and the same row, so each expected row builds on the one before; the
  // stamps run from 10 to 13 while the creation time stays 1.
  std::int64_t stamp = 10;
  for (const auto& c : cases) {
    EXPECT_EQ(db->script_update("s", c.new_name, c.new_desc, c.new_source, stamp++), true) << c.name;
    EXPECT_EQ(db->script_get("s"), c.after) << c.name;
  }
  EXPECT_EQ(db->script_update("missing", "n", {}, {}, 99), false);
  EXPECT_EQ(db->script_list().size(), 1u);
}

TEST_F(AutomationScriptsTest, UnreadableRowsAreSkipped) {
  expect_held(db->script_insert({"ok", "Ok", "", "", 5, 5}));
  // SQLite keeps the word as text in created_at, so the row is stored but cannot be read as a
  // script.
  raw("INSERT INTO automation_scripts (id, name, created_at) VALUES ('bad', 'Bad', 'yesterday')");
  auto all = db->script_list();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].id, "ok");
  EXPECT_EQ(db->script_get("bad"), std::nullopt);
}
