// velko-cmd's diagnostics as an operator reads them: standard error at the level
// VELKO_LOG names, while standard output keeps only answers and events. Needs the
// test sound server (the harness builds the real engine).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../common/files.h"
#include "../common/pulse_support.h"
#include "../common/velko_cmd.h"

namespace fs = std::filesystem;

namespace {

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(HarnessLog, StandardErrorCarriesTheLevelVelkoLogNames) {
  VELKO_REQUIRE_PULSE();
  struct Case {
    const char* velko_log;
    bool info_shown;
    bool unknown_warning;
  } cases[] = {
      {"info", true, false}, {"", true, false}, {"error", false, false}, {"loud", true, true}, {"debug", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("VELKO_LOG=") + c.velko_log);
    velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-harness-log");
    // velko.db cannot be opened: a folder stands where the file belongs.
    fs::create_directories(home.data() / "velko" / "velko.db");
    const fs::path err = home / "stderr.log";
    {
      velko_test::VelkoCmd cmd(home, {.stderr_log = err, .env = {{"VELKO_LOG", c.velko_log}}});
      auto answer = cmd.call("get_broadcast_status");
      ASSERT_TRUE(answer.contains("ok")) << answer.dump();
      ASSERT_TRUE(cmd.quit());
      for (const auto& line : cmd.lines()) EXPECT_FALSE(line.is_discarded()) << "stdout holds only JSON lines";
    }
    const std::string text = velko_test::read_file(err);
    EXPECT_EQ(count_of(text, "[engine] Failed to open velko.db: "), 1) << text;
    EXPECT_NE(text.find("ERROR app_lib::app::engine_wiring: [engine] Failed to open velko.db: "), std::string::npos)
        << text;
    EXPECT_EQ(text.find("INFO ") != std::string::npos, c.info_shown) << text;
    EXPECT_EQ(text.find("[audio] Output stream started") != std::string::npos, c.info_shown) << text;
    EXPECT_EQ(count_of(text, "Unknown VELKO_LOG value \"loud\""), c.unknown_warning ? 1 : 0) << text;
  }
}
