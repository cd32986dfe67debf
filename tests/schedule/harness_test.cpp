#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/velko_cmd.h"

namespace {

// One run of velko-cmd over the given request lines (ids 1..n), until it has ended; what it printed.
std::string run_harness(const velko_test::TempHome& home, const std::vector<std::string>& lines) {
  velko_test::VelkoCmd cmd(home);
  for (const auto& line : lines) cmd.send_line(line);
  for (int id = 1; id <= static_cast<int>(lines.size()); ++id) cmd.answer(id);
  cmd.quit();
  std::string out;
  for (const auto& text : cmd.texts()) out += text + "\n";
  return out;
}

// The calendar and the MIDI mappings written through velko-cmd are there at the next start.
TEST(AutomationThroughHarness, CalendarAndMappingsSurviveARestart) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-harness");
  auto first = run_harness(
      home, {R"({"id":1,"cmd":"add_schedule_block","args":{"block":{"id":"blk-1","date":"2025-05-01","label":"Drive",)"
             R"("blockType":"live","startMinute":960,"durationMinutes":120,"locked":false}}})",
             R"({"id":2,"cmd":"open_midi_port","args":{"name":"Pads"}})",
             R"({"id":3,"cmd":"add_midi_mapping","args":{"source":{"channel":0,"msg_type":"note","number":36},)"
             R"("target":{"type":"pad_trigger","value":"pad-1"}}})"});
  EXPECT_NE(first.find(R"({"id":1,"ok":null})"), std::string::npos) << first;
  EXPECT_NE(first.find(R"({"id":3,"ok":{"id":)"), std::string::npos) << first;

  auto second = run_harness(
      home, {R"({"id":1,"cmd":"list_schedule_blocks","args":{}})", R"({"id":2,"cmd":"get_midi_mappings","args":{}})",
             R"({"id":3,"cmd":"get_open_midi_ports","args":{}})"});
  EXPECT_NE(second.find(R"("id":"blk-1","date":"2025-05-01","label":"Drive")"), std::string::npos) << second;
  EXPECT_NE(second.find(R"("target":{"type":"pad_trigger","value":"pad-1"})"), std::string::npos) << second;
  EXPECT_NE(second.find(R"({"id":3,"ok":["Pads"]})"), std::string::npos) << second;
}

// Through velko-cmd: a weekly block is listed on each of its weekdays, a daily block ends
// with year 9999, and a block whose label is longer than 4 KB is refused.
TEST(AutomationThroughHarness, CalendarListsWhatFiresAndRefusesOverlongTexts) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  using velko_test::Json;
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-harness");
  velko_test::VelkoCmd cmd(home);
  auto block = [](const char* id, const char* date, const std::string& label, const Json& rule) {
    return Json{{"block",
                 {{"id", id},
                  {"date", date},
                  {"label", label},
                  {"blockType", "live"},
                  {"startMinute", 600},
                  {"durationMinutes", 60},
                  {"locked", false},
                  {"recurring", rule}}}};
  };
  EXPECT_EQ(cmd.call("add_schedule_block",
                     block("w", "2025-01-06", "Talk", {{"frequency", "weekly"}, {"daysOfWeek", {1, 3}}}))["ok"],
            nullptr);
  EXPECT_EQ(cmd.call("add_schedule_block", block("d", "9999-12-29", "End", {{"frequency", "daily"}}))["ok"], nullptr);
  auto refused =
      cmd.call("add_schedule_block", block("big", "2025-01-01", std::string(100'000, 'x'), {{"frequency", "daily"}}));
  EXPECT_EQ(refused["err"],
            "invalid args `block` for command `add_schedule_block`: field `label` is longer than 4096 bytes");

  auto ids_between = [&](const char* start, const char* end, char series) {
    std::vector<std::string> ids;
    const Json listed = cmd.call("list_schedule_blocks", {{"startDate", start}, {"endDate", end}});
    for (const auto& b : listed["ok"])
      if (b["id"].get<std::string>().front() == series) ids.push_back(b["id"]);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ(ids_between("2025-01-07", "2025-01-14", 'w'),
            (std::vector<std::string>{"w-rec-2025-01-08", "w-rec-2025-01-13"}));
  EXPECT_EQ(ids_between("9999-12-29", "9999-12-31", 'd'),
            (std::vector<std::string>{"d", "d-rec-9999-12-30", "d-rec-9999-12-31"}));
  // Listed without bounds, no date runs past 9999-12-31 into a five-digit year.
  const Json unbounded = cmd.call("list_schedule_blocks")["ok"];
  ASSERT_FALSE(unbounded.empty());
  for (const auto& b : unbounded) EXPECT_EQ(b["date"].get<std::string>().size(), 10u) << b.dump();
  cmd.quit();
}

}  // namespace
