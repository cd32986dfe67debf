#include "db_fixture.h"

#include <array>
#include <cstdio>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dbtest {

std::string sqlite_cli(const fs::path& file, const std::string& sql) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::execlp("sqlite3", "sqlite3", "-batch", file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string text = sql + "\n";
  if (::write(in[1], text.data(), text.size()) < 0) text.clear();
  ::close(in[1]);
  std::string result;
  std::array<char, 4096> buf{};
  ssize_t n;
  while ((n = ::read(out[0], buf.data(), buf.size())) > 0) result.append(buf.data(), static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "sqlite3 failed on: " << sql;
  return result;
}

void raw_exec(const fs::path& file, const std::string& sql) {
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &conn), SQLITE_OK);
  sqlite3_busy_timeout(conn, 5000);
  char* err = nullptr;
  int rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in: " << sql;
  sqlite3_free(err);
  sqlite3_close(conn);
}

}  // namespace dbtest
