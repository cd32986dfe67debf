// VelkoDb: the engine database `velko.db`, one SQLite connection behind one
// mutex, shared by every component that persists station data.
//
//   auto db = db::VelkoDb::open(app_data_dir / "velko");   // expected<shared_ptr<VelkoDb>, string>
//   if (!db) log_error(kLog, "[engine] Failed to open velko.db: {}", db.error());
//   (*db)->set_setting("cartwall_version", "2");
//   auto v = (*db)->get_setting("app_settings");             // optional<string>
//
// Rules of every operation: fixed SQL text with positional binds; writes
// without a result drop SQLite's error; truth values are true only when the
// statement succeeded and changed a row (unless noted); list reads skip rows
// that do not convert and stop at a failed step with the rows read so far;
// single-value reads answer nothing for a missing row and a failure alike;
// counts answer 0 on failure. Whole-set saves run in one transaction and roll
// back on any failed statement, keeping the old rows.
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
#include "db/logs.h"
#include "db/mic_slots.h"
#include "db/playlists.h"
#include "db/queue.h"
#include "db/schedule_blocks.h"
#include "db/smart_playlists.h"
#include "db/station_programs.h"

struct sqlite3;

namespace app_lib::db {

inline constexpr int kSchemaVersion = 4;

// The outcome of a whole-set save; the error is SQLite's text.
using SaveResult = std::expected<void, std::string>;

class VelkoDb {
 public:
  // Creates the folder (owner only) when needed, opens or creates velko.db in
  // it (owner-only file), and brings the schema to the current version.
  static std::expected<std::shared_ptr<VelkoDb>, std::string> open(const std::filesystem::path& folder);

  ~VelkoDb();
  VelkoDb(const VelkoDb&) = delete;
  VelkoDb& operator=(const VelkoDb&) = delete;

  // Settings: texts by key, compared byte for byte.
  std::optional<std::string> get_setting(std::string_view key);
  void set_setting(std::string_view key, std::string_view value);
  void delete_setting(std::string_view key);

  // Cart banks and pads.
  std::vector<DbCartBank> cart_bank_list();
  std::int64_t cart_bank_count();
  void cart_bank_insert(const DbCartBank& bank);  // replacing a bank empties it of pads
  bool cart_bank_delete(std::string_view id);
  std::vector<DbCartPad> cart_pads_for_bank(std::string_view bank_id);
  void cart_pad_insert(const DbCartPad& pad);
  bool cart_pad_update(const DbCartPad& pad);
  bool cart_pad_delete(std::string_view id);  // renumbers the bank's pads 0..n-1

  // Input-slot configurations.
  std::vector<DbMicSlotConfig> mic_slots_list();
  void mic_slot_upsert(const DbMicSlotConfig& slot);
  void mic_slot_delete(std::string_view slot_key);

  // Broadcast profiles.
  std::optional<DbBroadcastProfile> bcast_profile_get(std::string_view id);
  std::vector<DbBroadcastProfile> bcast_profile_list();
  void bcast_profile_upsert(const DbBroadcastProfile& profile);
  bool bcast_profile_delete(std::string_view id);
  void bcast_profile_set_active(std::string_view id);  // exactly that profile active, or none

  // Playout log. A negative limit means no limit.
  void playout_log_append(const DbPlayoutEntry& entry);
  std::vector<DbPlayoutEntry> playout_log_query(std::int64_t limit, const std::optional<std::string>& search,
                                                const std::optional<std::string>& from,
                                                const std::optional<std::string>& to);
  std::vector<DbPlayoutEntry> playout_log_get_range(std::string_view from, std::string_view to, std::int64_t limit);
  std::vector<DbPlayoutEntry> playout_log_since_unix(std::int64_t unix_secs);
  void playout_log_clear();

  // Automation log.
  void automation_log_append(const DbAutomationLogEntry& entry);
  std::vector<DbAutomationLogEntry> automation_log_get(std::int64_t limit);
  void automation_log_clear();

  // Playlists and their tracks.
  std::int64_t playlist_count();
  std::vector<DbPlaylist> playlist_list_all();
  std::vector<DbPlaylistTrack> tracks_for_playlist(std::string_view playlist_id);
  void playlist_insert(const DbPlaylist& playlist);  // updates in place: the tracks stay
  SaveResult tracks_replace_all(std::string_view playlist_id, const std::vector<DbPlaylistTrack>& tracks);
  void track_update_cover_art(std::string_view playlist_id, std::string_view path,
                              const std::optional<std::string>& cover_art);
  void playlist_delete(std::string_view playlist_id);

  // Saved play queue.
  std::vector<DbQueueEntry> queue_load_all();
  SaveResult queue_save_all(const std::vector<DbQueueEntry>& entries);

  // Smart playlists.
  std::vector<DbSmartPlaylist> smart_list();
  void smart_insert(const DbSmartPlaylist& row);
  bool smart_update(const DbSmartPlaylist& row);  // keeps created_at
  bool smart_delete(std::string_view id);

  // Schedule blocks.
  std::int64_t schedule_count();
  std::vector<DbScheduleBlock> schedule_list(const std::optional<std::string>& start_date,
                                             const std::optional<std::string>& end_date);
  void schedule_insert(const DbScheduleBlock& block);  // a failure prints one line to stderr
  bool schedule_update(const DbScheduleBlock& block);
  bool schedule_delete(std::string_view id);

  // Station programs.
  std::vector<DbStationProgram> programs_list();
  std::optional<DbStationProgram> program_get(std::string_view id);
  bool program_upsert(const DbStationProgram& program);  // true when the statement succeeded
  bool program_delete(std::string_view id);               // unlinks its blocks; true when the delete ran

  // Automation scripts.
  std::vector<DbAutomationScript> script_list();
  std::optional<DbAutomationScript> script_get(std::string_view id);
  void script_insert(const DbAutomationScript& script);
  bool script_update(std::string_view id, const std::optional<std::string>& name,
                     const std::optional<std::string>& description, const std::optional<std::string>& source,
                     std::int64_t updated_at);
  bool script_delete(std::string_view id);

 private:
  explicit VelkoDb(sqlite3* conn) : conn_(conn) {}

  // Brings the schema to the current version; the caller holds the mutex.
  std::optional<std::string> migrate();

  std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }

  std::mutex mutex_;
  sqlite3* conn_;
};

}  // namespace app_lib::db
