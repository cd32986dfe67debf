#include "db/velko_db.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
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

// A column addition on a file that already has the column fails with this error, the
// one failure a migration passes over; any other ends it.
WriteResult add_column(const Connection& conn, std::string_view sql) {
  Statement st(conn, sql);
  WriteResult added = st.run();
  if (!added && added.error().starts_with("duplicate column name")) return {};
  return added;
}

struct MigrationStep {
  std::span<const std::string_view> columns{};  // additions, each on its own
  const char* batch = nullptr;                  // then one batch of statements
  std::optional<int> version{};                 // then the version it reaches
};

// One step in one transaction: it lands whole, version number included, or leaves
// the file as it was (and the version where it stood, so the next open runs it again).
WriteResult run_step(const Connection& conn, const MigrationStep& step) {
  Transaction tx(conn);
  if (!tx.begun()) return std::unexpected(conn.last_error());
  for (auto sql : step.columns)
    if (auto r = add_column(conn, sql); !r) return r;
  if (step.batch)
    if (auto r = conn.exec(step.batch); !r) return r;
  if (step.version)
    if (auto r = conn.exec(fmt::format("PRAGMA user_version = {};", *step.version).c_str()); !r) return r;
  return tx.commit();
}

// SQLite takes a file of 0 bytes for a new database and would write an empty studio into
// it; a studio's file cut to nothing (a full disk, a failed copy) is told instead, and kept.
bool holds_nothing(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) != 0 || ec) return false;
  // A -wal with frames is a database all of whose pages are still in the log.
  const fs::path wal = file.string() + "-wal";
  return !fs::exists(wal, ec) || fs::file_size(wal, ec) == 0;
}

}  // namespace

std::expected<std::shared_ptr<VelkoDb>, std::string> VelkoDb::open(const fs::path& folder) {
  if (folder.native().find('\0') != std::string::npos)
    return std::unexpected(std::string("file name contained an unexpected NUL byte"));
  if (auto err = support::make_private_folder(folder)) return std::unexpected(*err);

  const fs::path file = folder / "velko.db";
  if (holds_nothing(file))
    return std::unexpected(fmt::format(
        "the file {} holds nothing (0 bytes), not a database; it is kept as it is (remove it to start an empty studio)",
        file.string()));
  restrict_file(file);

  auto conn =
      Connection::open(file.string(), {.extended_result_codes = true, .busy_timeout_ms = 5000, .watch_file = true});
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
  if (auto r = conn_.exec(schema::kSchemaBatch); !r) return r;
  if (auto r = run_step(conn_, {.columns = schema::kLateColumns, .batch = schema::kProgramIndex}); !r)
    return std::unexpected(fmt::format("adding the late columns failed: {}", r.error()));

  std::int32_t version = 0;
  {
    Statement st(conn_, "PRAGMA user_version");
    if (st.step() == Step::Row) {
      RowReader row(st);
      std::int32_t v = row.i32();
      if (row.ok()) version = v;
    }
  }

  const MigrationStep steps[] = {
      {.version = 1},
      {.columns = schema::kScheduleColumnsV2, .version = 2},
      {.batch = schema::kAutomationLogV3, .version = 3},
      {.version = 4},
  };
  for (const auto& step : steps) {
    if (version >= *step.version) continue;
    if (auto r = run_step(conn_, step); !r)
      return std::unexpected(fmt::format("migration to version {} failed: {}", *step.version, r.error()));
  }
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
