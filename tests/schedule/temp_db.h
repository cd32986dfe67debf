// A real engine database in the common temporary data home, and a second connection that can make the database refuse
// writes to a table the way a constraint or a full disk does.
#pragma once

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../common/temp_home.h"
#include "db/velko_db.h"

namespace app_lib::testing {

class TempDb {
 public:
  TempDb() { reopen(); }
  // A new connection over the same file, as the next start of the application has.
  void reopen() {
    db.reset();
    // Shared: refuse_writes and the tests' own looks open a second connection beside it.
    auto opened = db::VelkoDb::open(home_.data() / "velko");
    if (!opened)
      ADD_FAILURE() << opened.error();
    else
      db = *opened;
  }
  // Runs SQL on a second connection over the same file; fails the test on error.
  void raw(const std::string& sql) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((home_.data() / "velko" / "velko.db").c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 5000);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(other);
  }
  // Every INSERT, UPDATE and DELETE on `table` fails from now on.
  void refuse_writes(const std::string& table) {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((home_.data() / "velko" / "velko.db").c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 5000);
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      auto sql = fmt::format(
          "CREATE TRIGGER refuse_{0}_{1} BEFORE {1} ON {0} BEGIN SELECT RAISE(ABORT, 'refused'); END", table, op);
      char* err = nullptr;
      EXPECT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
      sqlite3_free(err);
    }
    sqlite3_close(other);
  }

 private:
  velko_test::TempHome home_{velko_test::TempHome::Env::Set, "velko-automation"};

 public:
  std::shared_ptr<db::VelkoDb> db;  // after the home, so that it closes first
};

}  // namespace app_lib::testing
