// The engine database as the real program leaves it: velko-cmd started on a
// fresh data folder and closed again. Needs the test sound server.
#include <sys/stat.h>

#include "../common/velko_cmd.h"
#include "db_fixture.h"

using namespace dbtest;

TEST(HarnessDatabase, FreshDataFolderGetsTheCurrentSchema) {
  if (!std::getenv("VELKO_TEST_PULSE")) GTEST_SKIP() << "needs the test sound server";
  TempHome home;
  {
    // No request: it wires the engine, flushes and exits.
    velko_test::VelkoCmd cmd(home);
    ASSERT_EQ(cmd.quit_status(std::chrono::seconds(60)), 0);
  }
  fs::path file = home.data_folder() / "velko.db";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(sqlite_cli(file, "PRAGMA user_version; PRAGMA journal_mode;"), "4\nwal\n");
  EXPECT_EQ(sqlite_cli(file, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%';"),
            "14\n");
  EXPECT_EQ(sqlite_cli(file, "SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%';"),
            "6\n");
  EXPECT_EQ(sqlite_cli(file, "PRAGMA integrity_check;"), "ok\n");
  struct stat st {};
  ASSERT_EQ(::stat(home.data_folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}
