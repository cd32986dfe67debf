/*
 * Sends the calendar commands by name, with their arguments as JSON text, and compares the text
 * that comes back: JSON on success, or "err: " and a message on failure. A stored block is one
 * row, but a recurring one is listed once for each date it falls on, so some tests check the
 * listing and others the row count in temp.db. Commands have a store to work on once
 * build_schedule has handed temp.db to the automation, which is why the first test, about the time
 * before start-up, leaves that call out.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/automation.h"
#include "engine_commands.h"

namespace app_lib {
namespace {

using support::Json;

using ScheduleCommands = EngineCommands;

// Without the engine database the calendar lists nothing, and the writes, which exist
// to store, say that they could not.
TEST_F(ScheduleCommands, BeforeStartUpListNothingAndRefuseWrites) {
  EXPECT_EQ(call("list_schedule_blocks", "{}"), "[]");
  // The block is complete and valid, so the refusals below come from the absent database and not
  // from the argument checks.
  const char* block = R"({"block":{"id":"b","date":"2025-01-01","label":"L","blockType":"live","startMinute":0,
                          "durationMinutes":60,"locked":false}})";
  EXPECT_EQ(call("add_schedule_block", block), "err: Database is not ready or failed to open");
  EXPECT_EQ(call("update_schedule_block", block), "err: Database is not ready or failed to open");
  EXPECT_EQ(call("delete_schedule_block", R"({"id":"b"})"), "err: Database is not ready or failed to open");
  EXPECT_EQ(call("list_schedule_blocks", "{}"), "[]");
}

TEST_F(ScheduleCommands, KeepTheCalendar) {
  engine->seams().automation->build_schedule(temp.db);
  const char* daily = R"({"block":{"id":"blk-7","date":"2025-01-01","label":"News","blockType":"file",
      "startMinute":600,"durationMinutes":5,"locked":false,"path":"/music/news.mp3",
      "recurring":{"frequency":"daily","until":"2025-01-04"}}})";
  EXPECT_EQ(call("add_schedule_block", daily), "null");
  // The series covers four dates, January 1 to 4, because `until` counts as a day of it. The start
  // date cuts off the first, which leaves 2, 3 and 4. A null endDate is accepted and leaves the
  // range open.
  auto listed = Json::parse(call("list_schedule_blocks", R"({"startDate":"2025-01-02","endDate":null})"));
  ASSERT_EQ(listed.size(), 3u);
  // An occurrence has no row of its own: its id is the stored id, "-rec-" and the date, and it
  // carries no recurrence.
  EXPECT_EQ(listed[0]["id"], "blk-7-rec-2025-01-02");
  EXPECT_EQ(listed[0]["recurring"], nullptr);
  EXPECT_EQ(listed[2]["date"], "2025-01-04");

  // An occurrence sent back replaces its whole series, now as a single block.
  Json occurrence = listed[1];
  // This is the occurrence of January 3, and its `recurring` is null. Sent back whole, it turns
  // the row blk-7 into one block on that date, and the other days of the series are gone.
  occurrence["label"] = "Late news";
  EXPECT_EQ(call("update_schedule_block", Json{{"block", occurrence}}.dump().c_str()), "true");
  listed = Json::parse(call("list_schedule_blocks", "{}"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "blk-7");
  EXPECT_EQ(listed[0]["date"], "2025-01-03");
  EXPECT_EQ(listed[0]["label"], "Late news");

  // Nothing falls on January 9 any more, yet the call still removes blk-7: the part before "-rec-"
  // decides which row goes, not the date after it.
  EXPECT_EQ(call("delete_schedule_block", R"({"id":"blk-7-rec-2025-01-09"})"), "true");
  EXPECT_EQ(call("list_schedule_blocks", "{}"), "[]");
  EXPECT_EQ(temp.db->schedule_count(), 0);
  // Deleting an id that is not stored is a success too, so a repeated delete does no harm.
  EXPECT_EQ(call("delete_schedule_block", R"({"id":"nothing"})"), "true");
}

TEST_F(ScheduleCommands, RefuseBadArgumentsWithTheBridgeText) {
  engine->seams().automation->build_schedule(temp.db);
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  } cases[] = {
      {"add_schedule_block", R"({"block":{"id":"b","date":"2025-01-01","label":"L","blockType":"live",
          "startMinute":0,"durationMinutes":60}})",
       "err: invalid args `block` for command `add_schedule_block`: missing field `locked`"},
      {"update_schedule_block", R"({"block":{"id":"b","date":"2025-01-01","label":"L","blockType":"live",
          "startMinute":-5,"durationMinutes":60,"locked":false}})",
       "err: invalid args `block` for command `update_schedule_block`: invalid value: integer `-5`, expected u32"},
      {"add_schedule_block", "{}",
       "err: invalid args `block` for command `add_schedule_block`: command "
       "add_schedule_block missing required key block"},
      {"list_schedule_blocks", R"({"startDate":5})",
       "err: invalid args `startDate` for command `list_schedule_blocks`: invalid type: integer `5`, expected a string"},
      {"delete_schedule_block", R"({"id":null})",
       "err: invalid args `id` for command `delete_schedule_block`: invalid type: null, expected a string"},
  };
  // The error texts are compared whole, so a change of wording, even in the name of the argument,
  // fails here.
  for (const auto& c : cases) EXPECT_EQ(call(c.name, c.args), c.error) << c.name;
  EXPECT_EQ(temp.db->schedule_count(), 0);
}

TEST_F(ScheduleCommands, WeeklyBlockIsListedOnEachOfItsWeekdays) {
  engine->seams().automation->build_schedule(temp.db);
  // January 6, 2025 is a Monday, so 1 stands for Monday and 3 for Wednesday. Two weeks give the
  // 6th, 8th, 13th and 15th. The block's own date keeps the plain id "talk", and the later ones
  // get the dated form.
  EXPECT_EQ(call("add_schedule_block", R"({"block":{"id":"talk","date":"2025-01-06","label":"Talk","blockType":"live",
      "startMinute":540,"durationMinutes":60,"locked":false,"recurring":{"frequency":"weekly","daysOfWeek":[1,3]}}})"),
            "null");
  std::vector<std::string> ids;
  for (const auto& b :
       Json::parse(call("list_schedule_blocks", R"({"startDate":"2025-01-06","endDate":"2025-01-19"})")))
    ids.push_back(b["id"]);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"talk", "talk-rec-2025-01-08", "talk-rec-2025-01-13", "talk-rec-2025-01-15"}));
}

TEST_F(ScheduleCommands, RefuseTextsLongerThanFourKilobytes) {
  engine->seams().automation->build_schedule(temp.db);
  auto with = [](const char* key, std::size_t bytes) {
    // The key is replaced if the block has it, as `label`, and added if not, as `artist`. The rest
    // of the block is valid, so the length alone decides the answer.
    Json block = Json::parse(R"({"id":"b","date":"2025-01-01","label":"L","blockType":"live","startMinute":0,
                                 "durationMinutes":60,"locked":false,"recurring":{"frequency":"daily"}})");
    block[key] = std::string(bytes, 'x');
    return Json{{"block", block}}.dump();
  };
  EXPECT_EQ(call("add_schedule_block", with("label", 100'000).c_str()),
            "err: invalid args `block` for command `add_schedule_block`: field `label` is longer than 4096 bytes");
  // The limit is inclusive: 4097 bytes are refused here, and 4096 are stored below.
  EXPECT_EQ(call("update_schedule_block", with("artist", 4097).c_str()),
            "err: invalid args `block` for command `update_schedule_block`: field `artist` is longer than 4096 bytes");
  EXPECT_EQ(temp.db->schedule_count(), 0);
  EXPECT_EQ(call("add_schedule_block", with("label", 4096).c_str()), "null");
  EXPECT_EQ(temp.db->schedule_count(), 1);
}

TEST_F(ScheduleCommands, FailedWriteIsTheAnswer) {
  engine->seams().automation->build_schedule(temp.db);
  temp.refuse_writes("schedule_blocks");
  EXPECT_EQ(call("add_schedule_block", R"({"block":{"id":"b","date":"2025-01-01","label":"L","blockType":"live",
                                          "startMinute":0,"durationMinutes":60,"locked":false}})"),
            "err: Failed to save schedule block 'b': refused");
  // The refused block must not show up in the listing either, or the calendar would promise
  // something that was not saved.
  EXPECT_EQ(call("list_schedule_blocks", "{}"), "[]");
}

}  // namespace
}  // namespace app_lib
