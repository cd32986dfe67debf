// Shared test fixture: an isolated home and data folder in a temporary
// directory, a VelkoDb opened there, and raw SQL access to the same file for
// building odd rows the API would never write.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "db/velko_db.h"

namespace dbtest {

namespace fs = std::filesystem;

class TempHome {
 public:
  TempHome() {
    std::string templ = (fs::temp_directory_path() / "velko-db-test.XXXXXX").string();
    root_ = ::mkdtemp(templ.data());
    for (const char* var : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      fs::path p = root_ / var;
      fs::create_directories(p);
      ::setenv(var, p.c_str(), 1);
    }
  }
  ~TempHome() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  const fs::path& root() const { return root_; }
  fs::path data_folder() const { return root_ / "XDG_DATA_HOME" / "velko"; }

 private:
  fs::path root_;
};

// Runs SQL through the sqlite3 command-line tool; answers its standard output.
std::string sqlite_cli(const fs::path& file, const std::string& sql);

// Runs SQL on a second connection of this process; fails the test on error.
void raw_exec(const fs::path& file, const std::string& sql);

// A write the test expects to hold; fails the test with SQLite's message otherwise.
inline void expect_held(const app_lib::db::WriteResult& r) { EXPECT_TRUE(r.has_value()) << r.error(); }

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = app_lib::db::VelkoDb::open(home.data_folder());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    db = *opened;
  }
  fs::path file() const { return home.data_folder() / "velko.db"; }
  void raw(const std::string& sql) { raw_exec(file(), sql); }

  TempHome home;
  std::shared_ptr<app_lib::db::VelkoDb> db;
};

}  // namespace dbtest
