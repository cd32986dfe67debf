/*
 * Gives the tests two ways to the database file around the VelkoDb handle: the sqlite3 tool as its
 * own process, and a short-lived connection in this one.
 */
#include "db_fixture.h"

#include <sqlite3.h>

#include "../common/run_tool.h"

namespace dbtest {

std::string sqlite_cli(const fs::path& file, const std::string& sql) {
  auto r = velko_test::run_tool({"sqlite3", "-batch", file.string()}, {.input = sql + "\n"});
  EXPECT_EQ(r.status, 0) << "sqlite3 failed on: " << sql;
  return r.out;
}

void raw_exec(const fs::path& file, const std::string& sql) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &conn), SQLITE_OK);
  // Waits up to five seconds for a lock instead of failing at once.
  sqlite3_busy_timeout(conn, 5000);
  char* err = nullptr;
  int rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in: " << sql;
  sqlite3_free(err);
  sqlite3_close(conn);
}

}  // namespace dbtest
