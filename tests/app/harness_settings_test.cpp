// The settings commands through velko-cmd, as the page drives them. Needs the test
// sound server (the harness builds the real engine).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "../common/velko_cmd.h"
#include "db/velko_db.h"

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

// A webhook address that is not http(s) is refused on save, in the settings and in the
// broadcast configuration, and nothing of that save is kept.
TEST(HarnessSettings, AWebhookThatIsNotHttpIsRefusedOnSave) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-harness-webhook");
  velko_test::VelkoCmd cmd(home);
  const std::string refused = "The webhook URL must be an http:// or https:// address";
  for (const char* url : {"file:///etc/passwd", "gopher://127.0.0.1/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(cmd.call("save_settings", {{"s", {{"theme", "light"}, {"nowPlayingWebhookUrl", url}}}})["err"], refused);
    Json cfg = cmd.call("get_broadcast_config")["ok"];
    cfg["webhook_url"] = url;
    EXPECT_EQ(cmd.call("configure_broadcast", {{"config", cfg}})["err"], refused);
  }
  Json got = cmd.call("get_settings")["ok"];
  EXPECT_NE(got["theme"], "light");
  EXPECT_TRUE(got["nowPlayingWebhookUrl"].is_null()) << got.dump();
  EXPECT_TRUE(cmd.call("get_broadcast_config")["ok"]["webhook_url"].is_null());
  // An http address is saved.
  EXPECT_EQ(cmd.call("save_settings", {{"s", {{"nowPlayingWebhookUrl", "https://example.org/np"}}}})["ok"], nullptr);
  ASSERT_TRUE(cmd.quit());
}

// What the program writes it reads back: the largest f32, written as 3.4028235e+38,
// keeps a stored record (and the flush at close writes the stored values back, not
// defaults); a number beyond the f32 range saturates, and a command then clamps it.
TEST(HarnessSettings, TheLargestF32ReadsBackAndSurvivesTheFlush) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-harness-f32");
  const std::string app_settings = R"({"theme":"light","talkbackGain":3.4028235e+38})";
  const std::string session =
      R"({"deckA":{"trackPath":null,"positionSecs":0.0,"gain":3.4028235e+38},)"
      R"("deckB":{"trackPath":null,"positionSecs":0.0,"gain":0.5},"crossfaderPos":0.25,"crossfaderCurve":1,"masterGain":0.5})";
  {
    auto db = app_lib::db::VelkoDb::open(home.data() / "velko");
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE((*db)->set_setting("app_settings", app_settings));
    ASSERT_TRUE((*db)->set_setting("session_state", session));
  }
  velko_test::VelkoCmd cmd(home);
  Json got = cmd.call("get_settings");
  EXPECT_EQ(got["ok"]["theme"], "light") << got.dump();
  EXPECT_EQ(got["ok"]["talkbackGain"].get<double>(), 3.4028235e38);
  EXPECT_EQ(cmd.call("set_master_volume", {{"value", 1e308}}), Json({{"id", 2}, {"ok", nullptr}}));
  ASSERT_TRUE(cmd.quit());

  auto db = app_lib::db::VelkoDb::open(home.data() / "velko");
  ASSERT_TRUE(db) << db.error();
  EXPECT_EQ((*db)->get_setting("app_settings"), app_settings);
  auto stored = Json::parse((*db)->get_setting("session_state").value_or("null"));
  EXPECT_EQ(stored["deckA"]["gain"].get<double>(), 3.4028235e38) << stored.dump();
  EXPECT_EQ(stored["crossfaderPos"], 0.25);
  EXPECT_EQ(stored["crossfaderCurve"], 1);
  EXPECT_EQ(stored["masterGain"], 1.0);  // 1e308 saturated, then clamped to the fader's range
}
