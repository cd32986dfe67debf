#include "db/velko_db.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "db/schema.h"
#include "db/statement.h"

namespace app_lib::db {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kFolderMode = 0700;  // the database holds stream passwords
constexpr mode_t kFileMode = 0600;

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

// Creates the folder and every missing parent for the owner only; an existing
// folder is left as it is.
std::optional<std::string> make_folder(const fs::path& folder) {
  fs::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), kFolderMode) == 0 || errno == EEXIST) continue;
    return fmt::format("{}: {}", prefix.string(), os_error(errno));
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return fmt::format("{}: {}", folder.string(), os_error(errno));
  if (!S_ISDIR(st.st_mode)) return fmt::format("{}: {}", folder.string(), os_error(ENOTDIR));
  return std::nullopt;
}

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

void exec_ignored(sqlite3* conn, std::string_view sql) {
  Statement st(conn, sql);
  st.run();
}

}  // namespace

std::expected<std::shared_ptr<VelkoDb>, std::string> VelkoDb::open(const fs::path& folder) {
  if (folder.native().find('\0') != std::string::npos)
    return std::unexpected(std::string("file name contained an unexpected NUL byte"));
  if (auto err = make_folder(folder)) return std::unexpected(*err);

  const fs::path file = folder / "velko.db";
  restrict_file(file);

  sqlite3* raw = nullptr;
  constexpr int kFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(file.c_str(), &raw, kFlags, nullptr) != SQLITE_OK) {
    std::string err = last_error(raw);
    sqlite3_close(raw);
    return std::unexpected(err);
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  // From here the handle owns the connection and closes it on every path.
  std::shared_ptr<VelkoDb> db(new VelkoDb(raw));

  if (auto err = exec_batch(raw, "PRAGMA journal_mode = WAL;")) return std::unexpected(*err);
  if (auto err = exec_batch(raw, "PRAGMA foreign_keys = ON;")) return std::unexpected(*err);
  for (const char* companion : {"-wal", "-shm"}) {
    fs::path p = file;
    p += companion;
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && (st.st_mode & 077) != 0) ::chmod(p.c_str(), kFileMode);
  }

  std::optional<std::string> err;
  {
    auto lock = db->hold();
    err = db->migrate();
  }
  if (err) return std::unexpected(*err);
  return db;
}

VelkoDb::~VelkoDb() { sqlite3_close_v2(conn_); }

std::optional<std::string> VelkoDb::migrate() {
  for (auto sql : schema::kPreBatchAlters) exec_ignored(conn_, sql);
  if (auto err = exec_batch(conn_, schema::kSchemaBatch)) return err;
  exec_ignored(conn_, schema::kProgramIndex);

  std::int32_t version = 0;
  {
    Statement st(conn_, "PRAGMA user_version");
    if (st.step() == Step::Row) {
      RowReader row(st);
      std::int32_t v = row.i32();
      if (row.ok()) version = v;
    }
  }

  if (version < 1) exec_ignored(conn_, "PRAGMA user_version = 1;");
  if (version < 2) {
    for (auto sql : schema::kScheduleColumnsV2) exec_ignored(conn_, sql);
    exec_ignored(conn_, "PRAGMA user_version = 2;");
  }
  if (version < 3) {
    if (auto e = exec_batch(conn_, schema::kAutomationLogV3)) return e;
    exec_ignored(conn_, "PRAGMA user_version = 3;");
  }
  if (version < 4) exec_ignored(conn_, "PRAGMA user_version = 4;");
  return std::nullopt;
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

void VelkoDb::set_setting(std::string_view key, std::string_view value) {
  auto lock = hold();
  Statement st(conn_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
  st.bind_all(key, value);
  st.run();
}

void VelkoDb::delete_setting(std::string_view key) {
  auto lock = hold();
  Statement st(conn_, "DELETE FROM settings WHERE key=?1");
  st.bind_all(key);
  st.run();
}

}  // namespace app_lib::db
