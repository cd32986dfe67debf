#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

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

// The local date and minute now under a TZ value, as the C library reads it.
std::pair<std::string, int> local_now(const char* tz) {
  const char* old = std::getenv("TZ");
  std::string kept = old ? old : "";
  setenv("TZ", tz, 1);
  tzset();
  time_t t = time(nullptr);
  struct tm local {};
  localtime_r(&t, &local);
  if (old)
    setenv("TZ", kept.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  return {fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
          local.tm_hour * 60 + local.tm_min};
}

velko_test::Json live_block(const std::string& id, const std::string& date, int minute) {
  return {{"id", id},
          {"date", date},
          {"label", "On now"},
          {"blockType", "live"},
          {"startMinute", minute},
          {"durationMinutes", 30},
          {"locked", false}};
}

// Local time is the C library's: a POSIX TZ rule that names no zone of the tzdata (5 h 17
// ahead all year) places a block due now in its minute, and the block fires once though
// its save was sent twice. A third block filed in the same minute after the first fired
// shows that a later check ran in that minute (and did not fire the first again); a
// block of the next minute fires once the clock gets there. The test sets the clock.
TEST(AutomationThroughHarness, BlocksFollowAPosixTzRuleAndASaveSentTwiceFiresOnce) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  using velko_test::Json;
  constexpr const char* kRule = "XST0XDT-5:17,J1/0,J365/24";
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-harness");
  const std::filesystem::path clock = home / "clock";
  auto set_clock = [&](std::int64_t unix_seconds) {
    const std::filesystem::path next = home / "clock.next";
    std::ofstream(next) << unix_seconds << '\n';
    std::filesystem::rename(next, clock);  // whole, never half written
  };
  // 2025-06-02 10:00:30 under the rule: 04:43:30 UTC.
  constexpr std::int64_t k1000_30 = 1748839410;
  set_clock(k1000_30);
  velko_test::VelkoCmd cmd(home, {.env = {{"TZ", kRule}, {"VELKO_TEST_SCHEDULE_CLOCK", clock.string()}}});
  for (int save = 0; save < 2; ++save)
    ASSERT_EQ(cmd.call("add_schedule_block", {{"block", live_block("now", "2025-06-02", 600)}})["ok"], nullptr);
  ASSERT_EQ(cmd.call("add_schedule_block", {{"block", live_block("later", "2025-06-02", 601)}})["ok"], nullptr);
  auto started = [&](const char* id) {
    return cmd.wait_event(
        "schedule-block-started", [id](const Json& p) { return p["id"] == id; }, std::chrono::seconds(60));
  };
  ASSERT_TRUE(started("now"));
  ASSERT_EQ(cmd.call("add_schedule_block", {{"block", live_block("also", "2025-06-02", 600)}})["ok"], nullptr);
  ASSERT_TRUE(started("also"));
  set_clock(k1000_30 + 30);
  ASSERT_TRUE(started("later"));
  const Json listed = cmd.call("list_schedule_blocks")["ok"];
  for (const auto& b : listed) {
    if (b["id"] == "now") {
      EXPECT_EQ(b["lastExecutedAt"], "2025-06-02T10:00:30+05:17") << b.dump();
    }
  }
  cmd.quit();
  std::map<std::string, int> fired;
  for (const auto& e : cmd.events())
    if (e["event"] == "schedule-block-started") ++fired[e["payload"]["id"]];
  EXPECT_EQ(fired, (std::map<std::string, int>{{"also", 1}, {"later", 1}, {"now", 1}}));
}

// A listing too large for one answer is cut to whole days around today and says so: an
// object with the blocks and the cut instead of the bare array.
TEST(AutomationThroughHarness, AnOversizedListingAnswersTheDaysItKeptAndWhy) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server (scripts/test)";
  using velko_test::Json;
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-harness");
  velko_test::VelkoCmd cmd(home);
  for (int i = 0; i < 4; ++i) {
    Json b = live_block("daily-" + std::to_string(i), "2025-01-01", 60 * i);
    b["label"] = std::string(4000, 'x');
    b["recurring"] = {{"frequency", "daily"}};
    ASSERT_EQ(cmd.call("add_schedule_block", {{"block", b}})["ok"], nullptr);
  }
  const Json answer = cmd.call("list_schedule_blocks", Json::object(), std::chrono::seconds(120))["ok"];
  ASSERT_TRUE(answer.is_object()) << answer.dump().substr(0, 200);
  const Json& cut = answer["cut"];
  EXPECT_EQ(cut["itemsInRange"], 4 * 3651);
  ASSERT_TRUE(cut["from"].is_string() && cut["through"].is_string()) << cut.dump();
  EXPECT_NE(cut["message"].get<std::string>().find("ask for a shorter range"), std::string::npos) << cut.dump();
  EXPECT_LE(answer["blocks"].size(), 10000u);
  EXPECT_EQ(answer["blocks"].size() % 4, 0u);  // whole days
  auto [today, minute] = local_now(std::getenv("TZ") ? std::getenv("TZ") : "");
  EXPECT_LE(cut["from"].get<std::string>(), today);
  EXPECT_GE(cut["through"].get<std::string>(), today);
  // A range that fits is the plain array.
  EXPECT_TRUE(
      cmd.call("list_schedule_blocks", {{"startDate", "2026-01-01"}, {"endDate", "2026-01-31"}})["ok"].is_array());
  cmd.quit();
}

}  // namespace
