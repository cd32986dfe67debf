// The processing chains through velko-cmd across restarts: what each edit stores in
// velko.db, that a bypass keeps the stored chain, and what the next run restores.
// Needs the test sound server (the harness builds the real engine).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "../common/run_tool.h"
#include "../common/velko_cmd.h"
#include "support/json_text.h"

using velko_test::Json;
using velko_test::VelkoCmd;

namespace {

class HarnessChains : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  }
  std::string setting(const std::string& key) {
    std::string out = velko_test::run_tool({"sqlite3", (home_.data() / "velko" / "velko.db").string(),
                                            "select value from settings where key='" + key + "'"})
                          .out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The settings writer stores in the background: wait until `key` holds what `accept` takes.
  std::string wait_setting(const std::string& key, const std::function<bool(const std::string&)>& accept) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string value = setting(key);
    while (!accept(value) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
      value = setting(key);
    }
    return value;
  }

  velko_test::TempHome home_{velko_test::TempHome::Env::Keep, "velko-harness-chains"};
};

}  // namespace

TEST_F(HarnessChains, EditsAndPresetsSurviveARestartAndABypassKeepsTheStoredChain) {
  std::string mic3_stored;
  {
    VelkoCmd cmd(home_);
    ASSERT_EQ(cmd.call("add_dsp_processor", {{"id", "highpass"}})["ok"], nullptr);
    ASSERT_EQ(cmd.call("add_dsp_processor", {{"id", "limiter"}})["ok"], nullptr);
    for (int ceiling : {-1, -2, -3, -4})
      ASSERT_EQ(cmd.call("dsp_set_param", {{"index", 1}, {"key", "ceiling"}, {"value", ceiling}})["ok"], nullptr);

    // The export is JSON text with the widened q.
    Json exported = cmd.call("save_dsp_config");
    ASSERT_TRUE(exported["ok"].is_string()) << exported.dump();
    const std::string text = exported["ok"].get<std::string>();
    ASSERT_TRUE(app_lib::support::parse_json_text(text)) << text;
    EXPECT_NE(text.find("\"q\": 0.7070000171661377"), std::string::npos) << text;

    // "music_dj" on "mic3" lands under slot index 2.
    ASSERT_EQ(cmd.call("load_mic_dsp_preset", {{"slotId", "mic3"}, {"presetName", "music_dj"}})["ok"], nullptr);
    mic3_stored = wait_setting("dsp_mic_2", [](const std::string& v) { return !v.empty(); });
    auto stored = app_lib::support::parse_json_text(mic3_stored);
    ASSERT_TRUE(stored) << mic3_stored;
    ASSERT_EQ((*stored)["chain"].size(), 3u);
    EXPECT_EQ((*stored)["chain"][2]["type"], "limiter");

    // Bypass: the front end sees it off, the stored chain keeps its effects, with the bypass beside them.
    ASSERT_EQ(cmd.call("set_mic_dsp_enabled", {{"slotId", "mic3"}, {"enabled", false}})["ok"], nullptr);
    EXPECT_EQ(cmd.call("get_mic_dsp_enabled", {{"slotId", "mic3"}})["ok"], false);
    EXPECT_EQ(cmd.call("get_mic_dsp_snapshot", {{"slotId", "mic3"}})["ok"].size(), 3u);
    EXPECT_EQ(cmd.call("set_mic_dsp_enabled", {{"slotId", "mic9"}, {"enabled", false}})["err"],
              "Unknown input slot: mic9 (expected mic1 to mic8)");
    ASSERT_TRUE(cmd.quit());
  }
  EXPECT_EQ(setting("dsp_mic_2"), mic3_stored.substr(0, mic3_stored.size() - 1) + R"(,"enabled":false})");
  EXPECT_EQ(setting("dsp_mic_0"), R"({"chain":[]})");  // nothing reached slot 1
  const std::string master = setting("dsp_master");
  EXPECT_NE(master.find(R"({"type":"limiter","ceiling":-4.0,"release_ms":50.0})"), std::string::npos) << master;

  VelkoCmd again(home_);
  Json snapshot = again.call("get_dsp_snapshot")["ok"];
  ASSERT_EQ(snapshot.size(), 2u) << snapshot.dump();
  EXPECT_EQ(snapshot[1], Json::parse(R"(["limiter",[["ceiling",-4.0],["release_ms",50.0]]])"));
  EXPECT_EQ(again.call("get_dsp_enabled")["ok"], true);
  EXPECT_EQ(again.call("get_mic_dsp_enabled", {{"slotId", "mic3"}})["ok"], false);  // still bypassed
  Json mic3 = again.call("get_mic_dsp_snapshot", {{"slotId", "mic3"}})["ok"];
  ASSERT_EQ(mic3.size(), 3u);
  EXPECT_EQ(mic3[0][0], "highpass");
  EXPECT_EQ(mic3[1][1][0], Json::parse(R"(["threshold",-24.0])"));
  EXPECT_EQ(again.call("get_mic_dsp_snapshot", {{"slotId", "mic1"}})["ok"], Json::array());
  ASSERT_TRUE(again.quit());
}
