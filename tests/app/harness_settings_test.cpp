// The settings commands through velko-cmd, as the page drives them. Needs the test
// sound server (the harness builds the real engine).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/json_text.h"

using app_lib::support::Json;
namespace fs = std::filesystem;

TEST(HarnessSettings, GetAndSaveThroughVelkoCmd) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  std::string templ = (fs::temp_directory_path() / "velko-harness-settings.XXXXXX").string();
  fs::path root = ::mkdtemp(templ.data());
  for (const char* d : {"home", "data", "config"}) fs::create_directories(root / d);
  {
    std::ofstream in(root / "in.jsonl");
    in << R"({"id":1,"cmd":"get_settings","args":{}})" << "\n";
    in << R"({"id":2,"cmd":"save_settings","args":{"s":{"gapKillerThresholdDb":"-28"}}})" << "\n";
    in << R"({"id":3,"cmd":"save_settings","args":{"s":{"theme":"light"}}})" << "\n";
    in << R"({"id":4,"cmd":"set_compliance_logger"})" << "\n";
  }
  std::string cmd = "env HOME='" + (root / "home").string() + "' XDG_DATA_HOME='" + (root / "data").string() +
                    "' XDG_CONFIG_HOME='" + (root / "config").string() + "' " + VELKO_CMD_PATH + " < '" +
                    (root / "in.jsonl").string() + "' > '" + (root / "out.jsonl").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);

  std::map<int, Json> answers;
  std::ifstream out(root / "out.jsonl");
  for (std::string line; std::getline(out, line);) {
    auto j = app_lib::support::parse_json_text(line);
    if (j && j->contains("id")) answers[(*j)["id"].get<int>()] = *j;
  }
  ASSERT_EQ(answers.size(), 4u);
  const Json& got = answers[1]["ok"];
  ASSERT_EQ(got.size(), 35u) << answers[1].dump();
  EXPECT_EQ(got.begin().key(), "theme");
  EXPECT_EQ(got["programRecordingDir"], (root / "home" / "Music" / "Velko" / "Recordings").string());
  EXPECT_EQ(answers[2]["err"],
            "invalid args `s` for command `save_settings`: invalid type: string \"-28\", expected i32");
  EXPECT_EQ(answers[3], Json({{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(answers[4]["err"],
            "invalid args `enabled` for command `set_compliance_logger`: command set_compliance_logger missing "
            "required key enabled");
  std::error_code ec;
  fs::remove_all(root, ec);
}
