// The settings commands through velko-cmd, as the page drives them. Needs the test
// sound server (the harness builds the real engine).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "../common/velko_cmd.h"

using velko_test::Json;

TEST(HarnessSettings, GetAndSaveThroughVelkoCmd) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-harness-settings");
  velko_test::VelkoCmd cmd(home);
  const char* requests[] = {
      R"({"id":1,"cmd":"get_settings","args":{}})",
      R"({"id":2,"cmd":"save_settings","args":{"s":{"gapKillerThresholdDb":"-28"}}})",
      R"({"id":3,"cmd":"save_settings","args":{"s":{"theme":"light"}}})",
      R"({"id":4,"cmd":"set_compliance_logger"})",
  };
  for (const char* line : requests) cmd.send_line(line);
  std::map<int, Json> answers;
  for (int id = 1; id <= 4; ++id)
    if (auto a = cmd.answer(id)) answers[id] = *a;
  ASSERT_TRUE(cmd.quit());

  ASSERT_EQ(answers.size(), 4u);
  const Json& got = answers[1]["ok"];
  ASSERT_EQ(got.size(), 35u) << answers[1].dump();
  EXPECT_EQ(got.begin().key(), "theme");
  EXPECT_EQ(got["programRecordingDir"], (home.music() / "Velko" / "Recordings").string());
  EXPECT_EQ(answers[2]["err"],
            "invalid args `s` for command `save_settings`: invalid type: string \"-28\", expected i32");
  EXPECT_EQ(answers[3], Json({{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(answers[4]["err"],
            "invalid args `enabled` for command `set_compliance_logger`: command set_compliance_logger missing "
            "required key enabled");
}
