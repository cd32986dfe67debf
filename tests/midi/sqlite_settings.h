// A settings table in a real SQLite file under a temporary folder, for the MIDI store's
// tests until they run over the engine database itself. `fail_writes` makes every write
// fail the way a read-only database file does.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "midi/settings_store.h"

namespace app_lib::midi::testing {

class SqliteSettings : public SettingsStore {
 public:
  explicit SqliteSettings(const std::filesystem::path& file) {
    sqlite3_open(file.c_str(), &db_);
    sqlite3_exec(db_, "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)", nullptr,
                 nullptr, nullptr);
  }
  ~SqliteSettings() override { sqlite3_close(db_); }

  std::optional<std::string> get_setting(std::string_view key) override {
    std::lock_guard lock(mutex_);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "SELECT value FROM settings WHERE key=?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    std::optional<std::string> out;
    if (sqlite3_step(st) == SQLITE_ROW) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
  }
  std::expected<void, std::string> set_setting(std::string_view key, std::string_view value) override {
    std::lock_guard lock(mutex_);
    ++writes;
    if (fail_writes) return std::unexpected(std::string("attempt to write a readonly database"));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) return std::unexpected(std::string(sqlite3_errmsg(db_)));
    return {};
  }

  std::atomic<bool> fail_writes = false;
  std::atomic<int> writes = 0;

 private:
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace app_lib::midi::testing
