#include "db/velko_db.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "db/schema.h"
#include "db/statement.h"
#include "support/private_folder.h"

namespace app_lib::db {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFileMode = 0600;  // the database holds stream passwords

// The file and its write-ahead companions readable by the owner only. SQLite
// gives new -wal and -shm files the mode of the database file.
void restrict_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
  if (fd >= 0) {
    ::close(fd);
    return;
  }
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(file.c_str(), kFileMode);
}

// Migration steps that fail harmlessly where their change is already there (a
// column that exists, a table not made yet): their failure is dropped by design.
void run_tolerated(const Connection& conn, std::string_view sql) {
  Statement st(conn, sql);
  ignore_failure(st.run());
}

}  // namespace

std::expected<std::shared_ptr<VelkoDb>, std::string> VelkoDb::open(const fs::path& folder) {
  if (folder.native().find('\0') != std::string::npos)
    return std::unexpected(std::string("file name contained an unexpected NUL byte"));
  if (auto err = support::make_private_folder(folder)) return std::unexpected(*err);

  const fs::path file = folder / "velko.db";
  restrict_file(file);

  auto conn = Connection::open(file.string(), {.extended_result_codes = true, .busy_timeout_ms = 5000});
  if (!conn) return std::unexpected(conn.error());
  if (auto r = conn->exec("PRAGMA journal_mode = WAL;"); !r) return std::unexpected(r.error());
  if (auto r = conn->exec("PRAGMA foreign_keys = ON;"); !r) return std::unexpected(r.error());
  std::shared_ptr<VelkoDb> db(new VelkoDb(std::move(*conn)));
  for (const char* companion : {"-wal", "-shm"}) {
    fs::path p = file;
    p += companion;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(p.c_str(), kFileMode);
  }

  WriteResult migrated;
  {
    auto lock = db->hold();
    migrated = db->migrate();
  }
  if (!migrated) return std::unexpected(migrated.error());
  return db;
}

WriteResult VelkoDb::migrate() {
  for (auto sql : schema::kPreBatchAlters) run_tolerated(conn_, sql);
  if (auto r = conn_.exec(schema::kSchemaBatch); !r) return r;
  run_tolerated(conn_, schema::kProgramIndex);

  std::int32_t version = 0;
  {
    Statement st(conn_, "PRAGMA user_version");
    if (st.step() == Step::Row) {
      RowReader row(st);
      std::int32_t v = row.i32();
      if (row.ok()) version = v;
    }
  }

  // A version number that was not stored is written again at the next open; the
  // steps below it are safe to repeat.
  if (version < 1) run_tolerated(conn_, "PRAGMA user_version = 1;");
  if (version < 2) {
    for (auto sql : schema::kScheduleColumnsV2) run_tolerated(conn_, sql);
    run_tolerated(conn_, "PRAGMA user_version = 2;");
  }
  if (version < 3) {
    if (auto r = conn_.exec(schema::kAutomationLogV3); !r) return r;
    run_tolerated(conn_, "PRAGMA user_version = 3;");
  }
  if (version < 4) run_tolerated(conn_, "PRAGMA user_version = 4;");
  return {};
}

std::optional<std::string> VelkoDb::get_setting(std::string_view key) {
  auto lock = hold();
  Statement st(conn_, "SELECT value FROM settings WHERE key=?1");
  st.bind_all(key);
  if (st.step() != Step::Row) return std::nullopt;
  RowReader row(st);
  std::string value = row.text();
  if (!row.ok()) return std::nullopt;
  return value;
}

WriteResult VelkoDb::set_setting(std::string_view key, std::string_view value) {
  auto lock = hold();
  Statement st(conn_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  st.bind_all(key, value);
  return st.run();
}

WriteResult VelkoDb::delete_setting(std::string_view key) {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM settings WHERE key=?1");
  st.bind_all(key);
  return st.run();
}

}  // namespace app_lib::db
