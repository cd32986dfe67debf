// Hostile sizes and bytes at the front door, through velko-cmd: an identifier longer than
// 256 bytes is refused with an error that gives its length, not the id, and nothing is
// stored for it; a request line that is not UTF-8 is answered as such.
// Needs the test sound server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../common/velko_cmd.h"

using velko_test::Json;
using velko_test::VelkoCmd;

namespace {

class RequestLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  }
  velko_test::TempHome home_{velko_test::TempHome::Env::Keep, "velko-limits"};
};

TEST_F(RequestLimits, OverlongIdsAreRefusedWithoutBeingRepeated) {
  VelkoCmd cmd(home_);
  const std::string megabyte(1 << 20, 'x');
  struct Case {
    const char* name;
    Json args;
    std::string expect;
  } cases[] = {
      {"open_mic",
       {{"slotId", megabyte}},
       "invalid args `slotId` for command `open_mic`: the id is 1048576 bytes long; an id holds at most 256 bytes"},
      {"run_automation_script",
       {{"id", megabyte}},
       "invalid args `id` for command `run_automation_script`: the id is 1048576 bytes long; an id holds at most 256 "
       "bytes"},
      {"add_schedule_block",
       {{"block",
         {{"id", std::string(1000, 'b')},
          {"date", "2026-01-05"},
          {"label", "News"},
          {"blockType", "live"},
          {"startMinute", 600},
          {"durationMinutes", 30},
          {"locked", false}}}},
       "invalid args `block` for command `add_schedule_block`: field `id` is 1000 bytes long; an id holds at most 256 "
       "bytes"},
      {"save_mic_slot",
       {{"slot",
         {{"slotKey", std::string(257, 'k')},
          {"label", "Mic"},
          {"slotType", "microphone"},
          {"gain", 0.8},
          {"sortOrder", 0}}}},
       "invalid args `slot` for command `save_mic_slot`: field `slotKey` is 257 bytes long; an id holds at most 256 "
       "bytes"},
      {"delete_cart_pad",
       {{"padId", std::string(300, 'p')}},
       "invalid args `padId` for command `delete_cart_pad`: the id is 300 bytes long; an id holds at most 256 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd.call(c.name, c.args).value("err", ""), c.expect) << c.name;
  // Nothing was stored for them: the automation log holds no row of the refused run.
  EXPECT_EQ(cmd.call("get_automation_log")["ok"], Json::array());
  EXPECT_EQ(cmd.call("list_schedule_blocks")["ok"], Json::array());
  // 256 bytes is still an id.
  const std::string longest(256, 's');
  Json run = cmd.call("run_automation_script", {{"id", longest}});
  ASSERT_TRUE(run.contains("ok")) << run.dump().substr(0, 300);
  EXPECT_EQ(run["ok"]["success"], false);
  Json log = cmd.call("get_automation_log")["ok"];
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["rule_id"], longest);
  ASSERT_TRUE(cmd.quit());
}

TEST_F(RequestLimits, ALineThatIsNotUtf8IsAnsweredAsSuch) {
  VelkoCmd cmd(home_);
  const std::string bad_in_text = "{\"id\":1,\"cmd\":\"search_library\",\"args\":{\"query\":\"caf\xe9\"}}";
  const std::string bad_lead = "\xff{\"id\":2,\"cmd\":\"queue_snapshot\"}";
  const std::string cut_short = "{\"id\":3,\"cmd\":\"queue_snapshot\",\"args\":{\"x\":\"\xe2\x82\"}}";
  const struct {
    const std::string& line;
    std::string expect;
  } cases[] = {
      {bad_in_text, "request is not valid UTF-8 text (byte 52 of the line)"},
      {bad_lead, "request is not valid UTF-8 text (byte 1 of the line)"},
      {cut_short, "request is not valid UTF-8 text (byte 45 of the line)"},
  };
  for (const auto& c : cases) {
    const std::size_t before = cmd.lines().size();
    cmd.send_line(c.line);
    auto at =
        cmd.wait_for([&](std::size_t i) { return cmd.lines()[i].contains("err"); }, before, std::chrono::seconds(30));
    ASSERT_TRUE(at) << c.expect;
    EXPECT_EQ(cmd.lines()[*at]["err"], c.expect);
    EXPECT_TRUE(cmd.lines()[*at]["id"].is_null());
  }
  // Valid text beside them is read as before.
  EXPECT_EQ(cmd.call("search_library", {{"query", "caf\xc3\xa9"}}).contains("ok"), true);
  ASSERT_TRUE(cmd.quit());
}

}  // namespace
