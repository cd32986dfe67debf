/*
 * Pins down how schedule blocks turn into JSON and database rows and back, including the exact
 * error texts. Most tests start from one small valid block, alter a copy of it and pass it to the
 * reader, which yields either a block or an error string. The column tests go a level lower: a
 * block's rule, trigger and condition are stored as JSON text inside a row, and reading that row
 * back must give an equal block. Reading JSON is strict and refuses the whole block, while reading
 * a row is lenient and drops just the part it cannot use.
 */
#include <gtest/gtest.h>

#include "schedule/schedule_block.h"

namespace app_lib::schedule {
namespace {

// These seven keys are enough for a block to be read; the other fourteen may be missing. Each call
// parses afresh, so a test can edit its copy freely.
Json minimal() {
  return Json::parse(R"({"id":"blk-1","date":"2025-03-01","label":"Morning","blockType":"file",
                         "startMinute":600,"durationMinutes":10,"locked":false})");
}

TEST(ScheduleBlockJson, MinimalBlockReadsAndWritesEveryKey) {
  auto block = ScheduleBlock::read_json(minimal());
  ASSERT_TRUE(block) << block.error();
  EXPECT_FALSE(block->interrupt);
  EXPECT_FALSE(block->recurring);
  EXPECT_FALSE(block->condition);
  const Json out = block->to_json();
  // Seven given keys, thirteen nulls and the false `interrupt` make 21.
  ASSERT_EQ(out.size(), 21u);
  int nulls = 0;
  for (auto& [k, v] : out.items()) nulls += v.is_null();
  EXPECT_EQ(nulls, 13);  // interrupt is written as false, not null
  // Comparing the dumped text fixes the key order as well as the values: `color` lands before
  // `locked`, although the input has no such key.
  EXPECT_EQ(out.dump(),
            R"({"id":"blk-1","date":"2025-03-01","label":"Morning","blockType":"file","startMinute":600,)"
            R"("durationMinutes":10,"color":null,"locked":false,"path":null,"fileId":null,"playlistId":null,)"
            R"("artist":null,"timezone":null,"tzOffsetMinutes":null,"lastExecutedAt":null,"interrupt":false,)"
            R"("playMode":null,"recurring":null,"trigger":null,"condition":null,"programId":null})");
}

TEST(ScheduleBlockJson, FullBlockSurvivesARoundTrip) {
  Json j = minimal();
  j["color"] = "#ff0000";
  j["fileId"] = "42";
  // The offset is signed, unlike `startMinute`, which refuses negative numbers.
  j["tzOffsetMinutes"] = -300;
  j["interrupt"] = true;
  j["recurring"] = Json::parse(R"({"frequency":"monthly","dayOfMonth":31,"until":"2025-12-31"})");
  j["trigger"] = Json::parse(R"({"triggerType":"runScript","scriptId":"s1","delaySecs":5})");
  j["condition"] = Json::parse(R"({"conditionType":"queueNotEmpty"})");
  j["programId"] = "prog-1";
  auto block = ScheduleBlock::read_json(j);
  ASSERT_TRUE(block) << block.error();
  auto again = ScheduleBlock::read_json(block->to_json());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *block);
  // The positional form holds the same values in key order.
  Json written = block->to_json();
  // The array form has no keys, so it reads back correctly only while `to_json` writes its keys in
  // the order the reader expects its elements.
  Json positional = Json::array();
  for (auto& [k, v] : written.items()) positional.push_back(v);
  auto from_array = ScheduleBlock::read_json(positional);
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(*from_array, *block);
}

TEST(ScheduleBlockJson, RefusesBadInputWithTheReadersText) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* error;
  } cases[] = {
      {"missing locked", [](Json& j) { j.erase("locked"); }, "missing field `locked`"},
      {"negative start", [](Json& j) { j["startMinute"] = -5; }, "invalid value: integer `-5`, expected u32"},
      {"fractional duration", [](Json& j) { j["durationMinutes"] = 1.5; },
       "invalid type: floating point `1.5`, expected u32"},
      {"label not text", [](Json& j) { j["label"] = 3; }, "invalid type: integer `3`, expected a string"},
      {"capital frequency",
       [](Json& j) {
         // A braced list of pairs that each start with a string becomes a JSON object, here
         // {"frequency":"Weekly"}. Variant names are matched with their case.
         j["recurring"] = {{"frequency", "Weekly"}};
       },
       "unknown variant `Weekly`, expected one of `daily`, `weekly`, `monthly`"},
      {"lower-case condition",
       [](Json& j) {
         j["condition"] = {{"conditionType", "queueempty"}};
       },
       "unknown variant `queueempty`, expected one of `always`, `queueEmpty`, `queueNotEmpty`"},
      {"weekday above 255",
       [](Json& j) {
         // 256 is one more than a u8 can hold. The limit tested is that of the number type, not
         // the seven days of a week.
         j["recurring"] = {{"frequency", "weekly"}, {"daysOfWeek", {1, 256}}};
       },
       "invalid value: integer `256`, expected u8"},
      {"rule without frequency", [](Json& j) { j["recurring"] = Json::object(); }, "missing field `frequency`"},
      {"not an object", [](Json& j) { j = "blk"; }, "invalid type: string \"blk\", expected struct ScheduleBlock"},
      {"short array",
       [](Json& j) {
         // Both elements are valid texts for the first two fields, `id` and `date`, so the length
         // is the one thing left to refuse.
         j = Json::array({"blk", "2025-03-01"});
       },
       "invalid length 2, expected struct ScheduleBlock with 21 elements"},
  };
  for (const auto& c : cases) {
    Json j = minimal();
    c.change(j);
    auto block = ScheduleBlock::read_json(j);
    // Stops the test if a block was accepted, because `error()` may only be called on a failed
    // result.
    ASSERT_FALSE(block) << c.name;
    EXPECT_EQ(block.error(), c.error) << c.name;
  }
}

// Texts are held for every listed occurrence, so each is bounded to 4 KB on reading.
TEST(ScheduleBlockJson, RefusesTextsLongerThanFourKilobytes) {
  // One byte over the limit. The lambdas that capture by reference use this string, so it must
  // outlive the table.
  const std::string long_text(4097, 'x');
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"label of 4 KB", [](Json& j) { j["label"] = std::string(4096, 'x'); }, nullptr},
      {"label", [&](Json& j) { j["label"] = long_text; }, "field `label` is longer than 4096 bytes"},
      {"label in two-byte letters",
       [](Json& j) {
         std::string text;
         // 2049 letters of two bytes each make 4098 bytes, so this case fails only if the limit
         // counts bytes rather than characters.
         for (int i = 0; i < 2049; ++i) text += "\xc3\xa9";
         j["label"] = text;
       },
       "field `label` is longer than 4096 bytes"},
      {"artist", [&](Json& j) { j["artist"] = long_text; }, "field `artist` is longer than 4096 bytes"},
      {"id", [&](Json& j) { j["id"] = long_text; }, "field `id` is longer than 4096 bytes"},
      {"path", [&](Json& j) { j["path"] = long_text; }, "field `path` is longer than 4096 bytes"},
      {"rule's until",
       [&](Json& j) {
         // The limit also holds inside nested objects, and the error gives the bare key without
         // its parent.
         j["recurring"] = {{"frequency", "daily"}, {"until", long_text}};
       },
       "field `until` is longer than 4096 bytes"},
      {"trigger's script",
       [&](Json& j) {
         j["trigger"] = {{"triggerType", "runScript"}, {"scriptId", long_text}};
       },
       "field `scriptId` is longer than 4096 bytes"},
  };
  for (const auto& c : cases) {
    Json j = minimal();
    c.change(j);
    auto block = ScheduleBlock::read_json(j);
    if (!c.error) {
      // The streamed message is evaluated only when the check fails, so `error()` is not called on
      // a block that was read.
      EXPECT_TRUE(block) << c.name << ": " << block.error();
      continue;
    }
    ASSERT_FALSE(block) << c.name;
    EXPECT_EQ(block.error(), c.error) << c.name;
  }
}

TEST(ScheduleBlockJson, UnknownKeysAreIgnoredAndNullsAreAbsent) {
  Json j = minimal();
  j["somethingElse"] = {1, 2};
  j["color"] = nullptr;
  j["recurring"] = nullptr;
  auto block = ScheduleBlock::read_json(j);
  ASSERT_TRUE(block) << block.error();
  EXPECT_FALSE(block->color);
  EXPECT_FALSE(block->recurring);
}

// An empty day list leaves its key out altogether, whereas an absent `dayOfMonth` or `until` is
// written as null.
TEST(RecurringRuleJson, WritesDaysOnlyWhenThereAreAny) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"frequency":"weekly"})", R"({"frequency":"weekly","dayOfMonth":null,"until":null})"},
      {R"({"frequency":"weekly","daysOfWeek":[1,3]})",
       R"({"frequency":"weekly","daysOfWeek":[1,3],"dayOfMonth":null,"until":null})"},
      {R"({"frequency":"daily"})", R"({"frequency":"daily","dayOfMonth":null,"until":null})"},
  };
  for (const auto& c : cases) {
    auto rule = RecurringRule::read_json(Json::parse(c.in));
    ASSERT_TRUE(rule) << c.in;
    EXPECT_EQ(rule->to_json().dump(), c.out);
  }
}

TEST(ScheduleColumns, CompanionTextRefusesARepeatedKey) {
  // The error points at the end of the repeated key: the second "frequency" spans columns 22 to
  // 32, quotes included.
  auto rule = rule_from_text(R"({"frequency":"daily","frequency":"weekly"})");
  ASSERT_FALSE(rule);
  EXPECT_EQ(rule.error(), "duplicate field `frequency` at line 1 column 32");
  // The same key in two different objects is no repetition.
  auto trigger = trigger_from_text(R"({"triggerType":"playQueue","scriptId":null,"delaySecs":null})");
  EXPECT_TRUE(trigger);
}

// Only the form is checked, not the calendar, so month 13 and day 40 pass. There must be exactly
// three pieces, each a decimal number that fits 32 bits, with at most one leading plus: 4294967295
// is accepted and 4294967296 refused.
TEST(ParseYmd, SplitsThreeUnsignedPieces) {
  struct Case {
    const char* text;
    std::optional<Ymd> want;
  } cases[] = {
      {"2025-03-01", Ymd{2025, 3, 1}},  {"2025-13-40", Ymd{2025, 13, 40}},
      {"+2025-03-01", Ymd{2025, 3, 1}}, {"4294967295-1-1", Ymd{4294967295u, 1, 1}},
      {"2025/03/01", std::nullopt},     {"2025-03", std::nullopt},
      {"2025-03-01-x", std::nullopt},   {"2025--01", std::nullopt},
      {"4294967296-1-1", std::nullopt}, {"++2025-03-01", std::nullopt},
      {"2025-0x3-01", std::nullopt},    {"", std::nullopt},
      {"2025-03-01-", std::nullopt},    {"-2025-03-01", std::nullopt},
      {"2025- 3-01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ymd(c.text), c.want) << c.text;
}

TEST(BlockToDb, CopiesFieldsAndWritesCompanionText) {
  auto block = ScheduleBlock::read_json(minimal());
  ASSERT_TRUE(block);
  auto row = block_to_db(*block);
  EXPECT_EQ(row.id, "blk-1");
  EXPECT_EQ(row.start_minute, 600);
  // An absent part leaves its column empty instead of storing the text "null".
  EXPECT_FALSE(row.recurring_json);
  EXPECT_FALSE(row.trigger_json);
  EXPECT_FALSE(row.condition_json);

  block->condition = ScheduleCondition{ConditionType::QueueNotEmpty};
  block->recurring = RecurringRule{RecurringFrequency::Weekly, {1, 3}, std::nullopt, std::nullopt};
  block->file_id = "17";
  // The row is a separate copy, so changes to the block show up only after converting again.
  row = block_to_db(*block);
  EXPECT_EQ(row.condition_json, R"({"conditionType":"queueNotEmpty"})");
  EXPECT_EQ(row.recurring_json, R"({"frequency":"weekly","daysOfWeek":[1,3],"dayOfMonth":null,"until":null})");
  EXPECT_EQ(row.file_id, "17");
  EXPECT_EQ(block_from_db(row), *block);
}

TEST(BlockFromDb, UnreadableColumnLeavesThatPartAbsent) {
  db::DbScheduleBlock row;
  row.id = "b";
  row.date = "2025-01-01";
  // Row integers are signed while the block's are not. A negative start becomes 0; a plain
  // conversion to 32 bits would wrap -4 to 4294967292.
  row.start_minute = -4;
  row.recurring_json = "{not json";
  // Well-formed JSON with an unknown variant, as opposed to the rule above, which does not parse
  // at all. Both end as absent parts, and the valid condition beside them is still read.
  row.trigger_json = R"({"triggerType":"fly"})";
  row.condition_json = R"({"conditionType":"always"})";
  auto block = block_from_db(row);
  EXPECT_FALSE(block.recurring);
  EXPECT_FALSE(block.trigger);
  ASSERT_TRUE(block.condition);
  EXPECT_EQ(block.condition->condition_type, ConditionType::Always);
  EXPECT_EQ(block.start_minute, 0u);
}

}  // namespace
}  // namespace app_lib::schedule
