// VelkoDb: the engine database `velko.db`, one SQLite connection behind one
// mutex, shared by every component that persists station data.
//
//   auto db = db::VelkoDb::open(app_data_dir / "velko");   // expected<shared_ptr<VelkoDb>, string>
//   if (!db) log_error(kLog, "[engine] Failed to open velko.db: {}", db.error());
//   if (auto r = (*db)->set_setting("cartwall_version", "2"); !r) ... r.error() ...
//   auto v = (*db)->get_setting("app_settings");             // optional<string>
//
// Rules of every operation: fixed SQL text with positional binds; every write
// answers a WriteResult (or a ChangeResult: true when it changed a row) whose
// error is SQLite's message, and a caller that drops it says so through
// ignore_failure; list reads skip rows that do not convert and stop at a
// failed step with the rows read so far; single-value reads answer nothing for
// a missing row and a failure alike; counts answer 0 on failure. Whole-set
// saves run in one transaction and roll back on any failed statement, keeping
// the old rows.
//
// Thread contract: blocking, any thread. Each operation holds the connection
// mutex for its whole duration (rows converted included) and never calls
// another operation while holding it; the mutex is not recursive and is
// innermost in every lock order. Never call from a real-time callback.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/automation_scripts.h"
#include "db/broadcast_config.h"
#include "db/cart.h"
#include "db/connection.h"
#include "db/logs.h"
#include "db/mic_slots.h"
#include "db/playlists.h"
#include "db/queue.h"
#include "db/schedule_blocks.h"
#include "db/smart_playlists.h"
#include "db/station_programs.h"
#include "db/write_result.h"

namespace app_lib::db {

inline constexpr int kSchemaVersion = 4;

class VelkoDb {
 public:
  // Creates the folder (owner only) when needed, opens or creates velko.db in
  // it (owner-only file), and brings the schema to the current version. Other programs
  // may read and back it up beside the handle; every commit is refused once the file or
  // its -wal is removed or replaced, or its write-ahead index failed (connection.h).
  static std::expected<std::shared_ptr<VelkoDb>, std::string> open(const std::filesystem::path& folder);

  VelkoDb(const VelkoDb&) = delete;
  VelkoDb& operator=(const VelkoDb&) = delete;

  // Looks at velko.db now: the text of its loss when the file was removed or replaced
  // since the open (every write then fails with the same text). Takes no lock of the
  // connection: the periodic check of a running studio may call it at any time.
  std::optional<std::string> file_fault() const { return conn_.file_fault(); }

  // Settings: texts by key, compared byte for byte.
  std::optional<std::string> get_setting(std::string_view key);
  [[nodiscard]] WriteResult set_setting(std::string_view key, std::string_view value);
  [[nodiscard]] WriteResult delete_setting(std::string_view key);

  // Cart banks and pads.
  std::vector<DbCartBank> cart_bank_list();
  std::int64_t cart_bank_count();
  [[nodiscard]] WriteResult cart_bank_insert(const DbCartBank& bank);  // replacing a bank empties it of pads
  [[nodiscard]] ChangeResult cart_bank_delete(std::string_view id);
  std::vector<DbCartPad> cart_pads_for_bank(std::string_view bank_id);
  [[nodiscard]] WriteResult cart_pad_insert(const DbCartPad& pad);
  [[nodiscard]] ChangeResult cart_pad_update(const DbCartPad& pad);
  [[nodiscard]] ChangeResult cart_pad_delete(std::string_view id);  // renumbers the bank's pads 0..n-1

  // Input-slot configurations.
  std::vector<DbMicSlotConfig> mic_slots_list();
  [[nodiscard]] WriteResult mic_slot_upsert(const DbMicSlotConfig& slot);
  [[nodiscard]] WriteResult mic_slot_delete(std::string_view slot_key);

  // Broadcast profiles.
  std::optional<DbBroadcastProfile> bcast_profile_get(std::string_view id);
  std::vector<DbBroadcastProfile> bcast_profile_list();
  [[nodiscard]] WriteResult bcast_profile_upsert(const DbBroadcastProfile& profile);
  [[nodiscard]] ChangeResult bcast_profile_delete(std::string_view id);
  [[nodiscard]] WriteResult bcast_profile_set_active(std::string_view id);  // exactly that profile active, or none

  // Playout log. A negative limit means no limit.
  [[nodiscard]] WriteResult playout_log_append(const DbPlayoutEntry& entry);
  std::vector<DbPlayoutEntry> playout_log_query(std::int64_t limit, const std::optional<std::string>& search,
                                                const std::optional<std::string>& from,
                                                const std::optional<std::string>& to);
  std::vector<DbPlayoutEntry> playout_log_get_range(std::string_view from, std::string_view to, std::int64_t limit);
  std::vector<DbPlayoutEntry> playout_log_since_unix(std::int64_t unix_secs);
  [[nodiscard]] WriteResult playout_log_clear();

  // Automation log.
  [[nodiscard]] WriteResult automation_log_append(const DbAutomationLogEntry& entry);
  std::vector<DbAutomationLogEntry> automation_log_get(std::int64_t limit);
  [[nodiscard]] WriteResult automation_log_clear();

  // Playlists and their tracks.
  std::int64_t playlist_count();
  std::vector<DbPlaylist> playlist_list_all();
  std::vector<DbPlaylistTrack> tracks_for_playlist(std::string_view playlist_id);
  [[nodiscard]] WriteResult playlist_insert(const DbPlaylist& playlist);  // updates in place: the tracks stay
  [[nodiscard]] WriteResult tracks_replace_all(std::string_view playlist_id,
                                               const std::vector<DbPlaylistTrack>& tracks);
  [[nodiscard]] WriteResult track_update_cover_art(std::string_view playlist_id, std::string_view path,
                                                   const std::optional<std::string>& cover_art);
  [[nodiscard]] WriteResult playlist_delete(std::string_view playlist_id);

  // Saved play queue.
  std::vector<DbQueueEntry> queue_load_all();
  [[nodiscard]] WriteResult queue_save_all(const std::vector<DbQueueEntry>& entries);
  // One change of the stored queue, in one transaction (queue.cpp): the rows behind move
  // up or down one place, so sort_order stays the position. `last` says the row is (or
  // was) the last one, so none move.
  [[nodiscard]] WriteResult queue_insert(const DbQueueEntry& entry, bool last);
  [[nodiscard]] WriteResult queue_delete(std::int64_t position, bool last);
  [[nodiscard]] WriteResult queue_move(std::int64_t from, std::int64_t to);

  // Smart playlists.
  std::vector<DbSmartPlaylist> smart_list();
  [[nodiscard]] WriteResult smart_insert(const DbSmartPlaylist& row);
  [[nodiscard]] ChangeResult smart_update(const DbSmartPlaylist& row);  // keeps created_at
  [[nodiscard]] ChangeResult smart_delete(std::string_view id);

  // Schedule blocks.
  std::int64_t schedule_count();
  std::vector<DbScheduleBlock> schedule_list(const std::optional<std::string>& start_date,
                                             const std::optional<std::string>& end_date);
  [[nodiscard]] WriteResult schedule_insert(const DbScheduleBlock& block);  // a failure prints one line to stderr
  [[nodiscard]] ChangeResult schedule_update(const DbScheduleBlock& block);
  [[nodiscard]] ChangeResult schedule_delete(std::string_view id);

  // Station programs.
  std::vector<DbStationProgram> programs_list();
  std::optional<DbStationProgram> program_get(std::string_view id);
  [[nodiscard]] WriteResult program_upsert(const DbStationProgram& program);
  [[nodiscard]] WriteResult program_delete(std::string_view id);  // unlinks its blocks first

  // Automation scripts.
  std::vector<DbAutomationScript> script_list();
  std::optional<DbAutomationScript> script_get(std::string_view id);
  [[nodiscard]] WriteResult script_insert(const DbAutomationScript& script);
  [[nodiscard]] ChangeResult script_update(std::string_view id, const std::optional<std::string>& name,
                                           const std::optional<std::string>& description,
                                           const std::optional<std::string>& source, std::int64_t updated_at);
  [[nodiscard]] ChangeResult script_delete(std::string_view id);

 private:
  explicit VelkoDb(Connection conn) : conn_(std::move(conn)) {}

  // Brings the schema to the current version; the caller holds the mutex.
  WriteResult migrate();

  std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }

  std::mutex mutex_;
  Connection conn_;
};

}  // namespace app_lib::db
