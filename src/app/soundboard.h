// The soundboard (cart wall): pads and banks over the 32 voices that the render callback
// mixes on top of the programme (audio/pad_voices.h). A pad names one decoded sound for
// the page and maps its id to a voice's slot; banks group pads. Stored pads and banks
// live in the engine database (db/cart.h), which start-up attaches with set_db; a
// manifest file can replace the lists without touching the database.
//
//   Soundboard board(mixer.pad_voices(), [&] { return mixer.sample_rate(); });
//   board.set_db(db, sounds_folder);          // seeds the built-in bank once, loads every stored pad
//   board.attach_db(db, sounds_folder);       // the same, but the stored pads' sounds wait ...
//   board.decode_waiting(stop);               // ... for this step (a worker lane) or their first use
//   auto pad = board.create_cart_pad(row);    // decodes, checks, stores, then shows it
//   board.trigger("pad1");                    // from frame 0, at pad gain × soundboard volume
//
// Limits of a loaded pad: 32 pads, 180 s each, 64 MiB of decoded samples in all.
//
// Thread contract: any non-real-time thread. Loads (set_db, create, update, a manifest)
// run one at a time under the load lock, which is taken first and held while they
// decode: two loads never take one slot or both pass the memory budget, and the other
// operations (trigger, stop, lists, deletes) never wait for a load. Lock order: load,
// then the database slot, then the lists (slot map, pads, banks), then a voice's lock;
// the database's own mutex innermost. Old sounds are released after every lock.
// A stored pad listed by attach_db waits for its sound: decode_waiting decodes them in
// slot order without the load lock, and a command that needs one sooner (trigger, loop,
// pad volume: that pad's; any load: all of them, since the budget counts every sound)
// decodes it on its own thread; whichever finishes first installs it, the other's
// decode is dropped, and a pad evicted meanwhile gets nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/soundboard_records.h"
#include "audio/guarded.h"
#include "audio/pad_voices.h"
#include "db/cart.h"
#include "db/write_result.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::app {

class Soundboard {
 public:
  // `decode_rate` answers the rate of the running output stream, at which pads are decoded.
  Soundboard(std::shared_ptr<audio::PadVoices> voices, std::function<std::uint32_t()> decode_rate);

  // ---- voices (wait-free; an unknown pad id changes nothing) ----
  std::optional<std::size_t> index_for(std::string_view pad_id) const;
  void trigger(std::string_view pad_id);
  void stop(std::string_view pad_id);
  void set_loop(std::string_view pad_id, bool looping);
  void set_pad_volume(std::string_view pad_id, float gain);  // clamped to 0..2
  void set_master_volume(float gain);                        // clamped to 0..2
  // The record's fade time only (voices apply no fades; the stored row keeps its own).
  void set_fade_in(std::string_view pad_id, std::uint32_t ms);
  void set_fade_out(std::string_view pad_id, std::uint32_t ms);

  // ---- lists ----
  std::vector<BankInfo> banks() const;
  std::vector<SoundPadInfo> bank_pads(std::string_view bank_id) const;
  std::vector<SoundPadInfo> pads() const;
  bool has_bank(std::string_view bank_id) const;

  // ---- loading ----
  // Decodes the pad's file into its own slot when it has one, else the lowest free one,
  // checked in this order: "Soundboard is full (32 pads)", "Failed to load audio '{}': {}",
  // the duration limit, the memory budget; a failure changes nothing. Stores nothing.
  std::expected<SoundPadInfo, std::string> load_pad_into_slot(const db::DbCartPad& pad);
  // Frees the pad's slot and forgets its record.
  void evict_pad_slot(std::string_view pad_id);

  // ---- database binding ----
  // Seeds the built-in bank "default" when it is not in place (the operator's own pads
  // stay), then loads every stored pad in bank and pad order into slots 0, 1, ...
  void set_db(std::shared_ptr<db::VelkoDb> db, const std::filesystem::path& sounds_folder);
  // As set_db, but the stored pads are listed from what their files' headers state and
  // wait for their sounds (see the thread contract); start-up takes this road.
  void attach_db(std::shared_ptr<db::VelkoDb> db, const std::filesystem::path& sounds_folder);
  // Decodes every waiting pad, lowest slot first, until none waits or `stop` is requested.
  void decode_waiting(std::stop_token stop = {});
  // These store what they change: without a database each answers "Database is not
  // ready or failed to open" and changes nothing (db::database_not_ready).
  // Load, then store the row; a failed write is the answer and nothing stays loaded.
  std::expected<SoundPadInfo, std::string> create_cart_pad(const db::DbCartPad& pad);
  // The new sound is loaded first and replaces the old one, with the row, only when both
  // succeeded ("Pad '{}' not found in DB" when no row has the id); else nothing changes.
  std::expected<SoundPadInfo, std::string> update_cart_pad(const db::DbCartPad& pad);
  // False when no row was deleted; the pad is unloaded either way, unless the delete
  // itself failed, which is the answer.
  db::ChangeResult delete_cart_pad(std::string_view pad_id);
  // The new bank's id (none is answered no more); the write's failure as the error.
  std::expected<std::optional<std::string>, std::string> create_cart_bank(std::string_view name);
  db::ChangeResult delete_cart_bank(std::string_view bank_id);

  // ---- manifest ----
  // Replaces the pad and bank lists with the manifest's and decodes its pads into slots
  // 0, 1, ... (at most 32, with the limits of a pad); writes nothing to the database.
  std::expected<std::vector<SoundPadInfo>, std::string> load_from_manifest(const std::filesystem::path& path);

 private:
  // A decoded sound that passed every check, and the slot it goes to.
  struct Prepared {
    std::size_t slot = 0;
    audio::PadSound sound;
  };
  // A stored pad listed before its sound was decoded.
  struct Waiting {
    std::string pad_id;
    std::string file_path;
    bool looping = false;
    float gain = 1.0f;
    std::uint64_t ticket = 0;  // new for every listing, so a late decode never lands on another
  };
  struct Lists {
    std::map<std::string, std::size_t, std::less<>> slots;  // pad id -> slot
    std::vector<SoundPadInfo> pads;                         // in the order they were added
    std::vector<BankInfo> banks;
    std::map<std::size_t, Waiting> waiting;  // slot -> its pad, until its sound is installed
  };

  // Chooses the slot, decodes and checks; changes nothing.
  std::expected<Prepared, std::string> prepare(const db::DbCartPad& pad);
  // Installs a prepared sound and records the pad (replacing its earlier record in place).
  SoundPadInfo commit(Prepared prepared, const db::DbCartPad& pad);
  // Decoded bytes of every voice except `skip`.
  std::size_t bytes_in_use(std::optional<std::size_t> skip) const;
  // Under the lists' lock: frees the pad's slot (its old sound into `released`) and drops its records.
  void evict_locked(Lists& lists, std::string_view pad_id, std::vector<audio::PadSound>& released);
  void seed_default_bank(db::VelkoDb& db, const std::filesystem::path& sounds_folder);
  // Lists every stored pad into slots 0, 1, ...; those whose files promise a sound wait for it.
  void list_stored_pads(db::VelkoDb& db);
  // Decodes the slot's waiting sound, if it still waits, and installs it.
  void settle(std::size_t slot);

  std::shared_ptr<audio::PadVoices> voices_;
  std::function<std::uint32_t()> decode_rate_;
  std::mutex load_mutex_;
  audio::Guarded<std::shared_ptr<db::VelkoDb>> db_;
  mutable std::mutex lists_mutex_;
  Lists lists_;                    // behind lists_mutex_
  std::uint64_t next_ticket_ = 0;  // behind lists_mutex_
};

}  // namespace app_lib::app
