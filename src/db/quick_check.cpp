#include "db/quick_check.h"

#include <sqlite3.h>

#include "db/connection.h"
#include "db/statement.h"

namespace app_lib::db {
namespace {

// The first findings say what is wrong; a hundred would not fit one line for the operator.
constexpr const char* kCheck = "PRAGMA quick_check(5)";

// A database another program holds is not a damaged one.
bool busy(const std::string& error) {
  return error.starts_with(sqlite3_errstr(SQLITE_BUSY)) || error.starts_with(sqlite3_errstr(SQLITE_LOCKED));
}

}  // namespace

std::expected<std::optional<std::string>, std::string> quick_check(const std::string& file) {
  // Through the guarded layer like the studio's own connection: the -shm mapping is shared.
  auto conn = Connection::open(file, {.busy_timeout_ms = 5000, .watch_file = true});
  if (!conn) return std::unexpected(conn.error());
  Statement st(*conn, kCheck);
  std::string found;
  Step s;
  while ((s = st.step()) == Step::Row) {
    std::string row = st.column_text(0);
    if (row == "ok") continue;
    if (!found.empty()) found += "; ";
    found += row;
  }
  if (s == Step::Error) {
    if (busy(st.error())) return std::unexpected(st.error());
    if (!found.empty()) found += "; ";
    found += st.error();
  }
  if (found.empty()) return std::optional<std::string>();
  return found;
}

}  // namespace app_lib::db
