// Both front doors name the same resource folder, the one the build synthesised the sounds into.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/json_value.h"

namespace fs = std::filesystem;

TEST(ResourceFolder, HarnessAnswersTheBuiltInSoundsFolder) {
  char tmpl[] = "/tmp/velko-res.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path home = tmpl;
  std::string cmd = "HOME=" + home.string() + " XDG_DATA_HOME=" + (home / "data").string() +
                    " XDG_CONFIG_HOME=" + (home / "config").string() + " " VELKO_CMD_PATH " 2>/dev/null";
  FILE* pipe = popen(("echo '{\"id\":1,\"cmd\":\"get_sounds_dir\"}' | " + cmd).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = pclose(pipe);
  fs::remove_all(home);
  if (WEXITSTATUS(status) == 101 && !std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "no sound server for the engine";
  ASSERT_EQ(WEXITSTATUS(status), 0) << out;
  // The answer line: the reporter's first deck events may come before it on a slow machine.
  auto answer = out.find("{\"id\":1,");
  ASSERT_NE(answer, std::string::npos) << out;
  auto line = app_lib::support::Json::parse(out.substr(answer, out.find('\n', answer) - answer), nullptr, false);
  ASSERT_TRUE(line.is_object()) << out;
  ASSERT_TRUE(line.contains("ok")) << out;
  EXPECT_EQ(fs::canonical(line["ok"].get<std::string>()), fs::canonical(VELKO_SOUNDS_DIR));
}
