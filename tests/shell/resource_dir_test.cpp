// Both front doors name the same resource folder, the one the build synthesised the sounds into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../common/velko_cmd.h"

namespace fs = std::filesystem;

TEST(ResourceFolder, HarnessAnswersTheBuiltInSoundsFolder) {
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-res");
  velko_test::VelkoCmd cmd(home, {.stderr_log = "/dev/null"});
  cmd.send_line(R"({"id":1,"cmd":"get_sounds_dir"})");
  auto line = cmd.answer(1);
  int status = cmd.quit_status(std::chrono::seconds(20));
  // Exit status 101 is excused only while VELKO_TEST_PULSE is unset; with it set, the same status
  // fails the test below.
  if (status == 101 && !std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "no sound server for the engine";
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(line && line->is_object());
  ASSERT_TRUE(line->contains("ok")) << line->dump();
  // canonical resolves links and dots, so two spellings of one folder compare equal. It throws if
  // either folder does not exist.
  EXPECT_EQ(fs::canonical((*line)["ok"].get<std::string>()), fs::canonical(VELKO_SOUNDS_DIR));
}
