// The soundboard over the engine database: the built-in bank, the start-up load of
// every stored pad, and the pad and bank edits that keep memory and rows together.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <system_error>

#include "app/soundboard.h"
#include "app/soundboard_decode.h"
#include "db/velko_db.h"
#include "support/log.h"
#include "support/utf8.h"
#include "support/uuid.h"

namespace app_lib::app {
namespace {

namespace fs = std::filesystem;

constexpr support::ModulePath kLog{__FILE__};
constexpr std::string_view kVersionKey = "cartwall_version";
constexpr std::string_view kVersion = "2";
constexpr std::string_view kDefaultBank = "default";

struct BuiltInPad {
  const char* id;
  const char* title;
  const char* file;
  const char* color_hex;
  const char* keyboard_shortcut;
  double duration_secs;
};

// The default cart wall, in its stored order.
constexpr std::array<BuiltInPad, 16> kBuiltInPads{{
    {"pad1", "Dead Air", "alert_dead_air.wav", "#e74c3c", "1", 1.08},
    {"pad2", "Beep", "beep_confirm.wav", "#3498db", "2", 0.47},
    {"pad3", "Buzzer", "buzzer_error.wav", "#e91e63", "3", 0.73},
    {"pad4", "Horn", "horn_alert.wav", "#9b59b6", "4", 1.23},
    {"pad5", "Chime", "success_chime.wav", "#2ecc71", "5", 2.41},
    {"pad6", "Ding", "ding_bell.wav", "#00bcd4", "6", 2.83},
    {"pad7", "Doorbell", "door_bell.wav", "#8bc34a", "7", 4.04},
    {"pad8", "Phone", "phone_ring.wav", "#f5a623", "8", 2.68},
    {"pad9", "Whoosh", "whoosh_transition.wav", "#1abc9c", "9", 2.33},
    {"pad10", "Boom", "impact_boom.wav", "#c0392b", "0", 4.13},
    {"pad11", "Riser", "riser_sweep.wav", "#8e44ad", "", 3.03},
    {"pad12", "Rimshot", "rimshot_sting.wav", "#d35400", "", 2.02},
    {"pad13", "News Sting", "news_sting.wav", "#2980b9", "", 2.42},
    {"pad14", "Countdown", "countdown_tick.wav", "#607d8b", "", 0.87},
    {"pad15", "Time Pips", "time_pips.wav", "#34495e", "", 5.62},
    {"pad16", "Busy Tone", "busy_tone.wav", "#e67e22", "", 2.62},
}};

bool pad_file_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::exists(path, ec) && !ec;
}

db::DbCartPad built_in_row(const BuiltInPad& b, std::size_t order, const fs::path& folder) {
  db::DbCartPad p;
  p.id = b.id;
  p.bank_id = std::string(kDefaultBank);
  p.title = b.title;
  p.file_path = support::utf8_lossy((folder / b.file).native());
  p.duration_secs = b.duration_secs;
  p.color_hex = b.color_hex;
  p.keyboard_shortcut = b.keyboard_shortcut;
  p.sort_order = static_cast<std::int64_t>(order);
  return p;
}

// Seeding is skipped only while the built-in bank is in place: the version is set, some
// bank is stored and at least one pad of bank "default" still finds its file.
bool needs_seed(db::VelkoDb& db) {
  if (db.get_setting(kVersionKey) != kVersion || db.cart_bank_count() == 0) return true;
  auto rows = db.cart_pads_for_bank(kDefaultBank);
  return std::none_of(rows.begin(), rows.end(), [](const db::DbCartPad& r) { return pad_file_exists(r.file_path); });
}

}  // namespace

void Soundboard::seed_default_bank(db::VelkoDb& db, const fs::path& sounds_folder) {
  std::map<std::string, db::DbCartPad, std::less<>> stored;
  bool have_bank = false;
  for (const auto& bank : db.cart_bank_list()) {
    have_bank = have_bank || bank.id == kDefaultBank;
    for (auto& row : db.cart_pads_for_bank(bank.id)) stored.emplace(row.id, std::move(row));
  }
  // Writing the bank row again would take its pads with it (the cascade of a replace):
  // it is written only when it is missing, and the operator's pads stay.
  if (!have_bank)
    if (auto w = db.cart_bank_insert({std::string(kDefaultBank), "Default", 0}); !w)
      support::log_error(kLog, "[soundboard] Failed to store the default bank: {}", w.error());

  std::size_t seeded = 0;
  for (std::size_t i = 0; i < kBuiltInPads.size(); ++i) {
    const BuiltInPad& b = kBuiltInPads[i];
    // A built-in pad the operator gave another sound or another bank is theirs now.
    if (auto it = stored.find(b.id); it != stored.end() && (it->second.bank_id != kDefaultBank ||
                                                            fs::path(it->second.file_path).filename() != b.file))
      continue;
    if (auto w = db.cart_pad_insert(built_in_row(b, i, sounds_folder)); !w)
      support::log_error(kLog, "[soundboard] Failed to store built-in pad '{}': {}", b.id, w.error());
    else
      ++seeded;
  }
  if (auto w = db.set_setting(kVersionKey, kVersion); !w)
    support::log_error(kLog, "[soundboard] Failed to store {}: {}", kVersionKey, w.error());
  support::log_info(kLog, "[soundboard] Seeded default bank with {} pads into DB", seeded);
}

void Soundboard::list_stored_pads(db::VelkoDb& db) {
  {
    // Every voice starts empty, and the map with it.
    std::vector<audio::PadSound> released;
    std::lock_guard lock(lists_mutex_);
    lists_.slots.clear();
    lists_.waiting.clear();
    for (auto& player : voices_->players) released.push_back(player.clear());
  }
  Lists next;
  std::size_t slot = 0;
  for (const auto& bank : db.cart_bank_list()) {
    auto rows = db.cart_pads_for_bank(bank.id);
    next.banks.push_back(BankInfo{bank.id, bank.name, rows.size()});
    for (const auto& row : rows) {
      if (slot == audio::kMaxPads) {
        support::log_warn(kLog, "[soundboard] DB has >MAX_PADS ({}) pads, truncating.", audio::kMaxPads);
        break;
      }
      // A pad whose file fails or is too long is still listed, and keeps its slot; the
      // others wait for their sounds (the headers promise one; the decode has the last word).
      auto stated = probe_pad(row.file_path);
      if (stated) {
        next.waiting[slot] = Waiting{row.id, row.file_path, row.is_loop, static_cast<float>(row.gain), 0};
      } else if (stated.error().too_long) {
        support::log_warn(kLog, "[soundboard] skipping cart '{}': duration {:.1f}s exceeds max allowed {}s",
                          row.file_path, stated.error().seconds, kMaxPadSeconds);
      } else {
        support::log_error(kLog, "[soundboard] Failed to load '{}': {}", row.file_path, stated.error().error);
      }
      next.slots[row.id] = slot;
      next.pads.push_back(pad_info_of(row, stated.has_value()));
      ++slot;
    }
  }
  std::lock_guard lock(lists_mutex_);
  for (auto& [s, waiting] : next.waiting) waiting.ticket = ++next_ticket_;
  std::swap(lists_, next);
}

void Soundboard::attach_db(std::shared_ptr<db::VelkoDb> db, const fs::path& sounds_folder) {
  std::lock_guard load(load_mutex_);
  if (db) {
    if (needs_seed(*db)) seed_default_bank(*db, sounds_folder);
    list_stored_pads(*db);
  }
  std::lock_guard lock(db_.mutex);
  db_.value = std::move(db);
}

void Soundboard::set_db(std::shared_ptr<db::VelkoDb> db, const fs::path& sounds_folder) {
  attach_db(std::move(db), sounds_folder);
  decode_waiting();
}

std::expected<SoundPadInfo, std::string> Soundboard::create_cart_pad(const db::DbCartPad& pad) {
  std::lock_guard load(load_mutex_);
  if (!db_.copy()) return db::database_not_ready();  // before the decode: nowhere to store it
  auto prepared = prepare(pad);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  std::lock_guard lock(db_.mutex);
  if (!db_.value) return db::database_not_ready();
  if (auto w = db_.value->cart_pad_insert(pad); !w)
    return std::unexpected(fmt::format("Failed to save cart pad: {}", w.error()));
  return commit(std::move(*prepared), pad);
}

std::expected<SoundPadInfo, std::string> Soundboard::update_cart_pad(const db::DbCartPad& pad) {
  std::lock_guard load(load_mutex_);
  if (!db_.copy()) return db::database_not_ready();  // before the decode: nowhere to store it
  auto prepared = prepare(pad);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  std::lock_guard lock(db_.mutex);
  if (!db_.value) return db::database_not_ready();
  auto changed = db_.value->cart_pad_update(pad);
  if (!changed) return std::unexpected(fmt::format("Failed to save cart pad: {}", changed.error()));
  if (!*changed) return std::unexpected(fmt::format("Pad '{}' not found in DB", pad.id));
  return commit(std::move(*prepared), pad);
}

db::ChangeResult Soundboard::delete_cart_pad(std::string_view pad_id) {
  db::ChangeResult deleted;
  {
    std::lock_guard lock(db_.mutex);
    if (!db_.value) return db::database_not_ready();
    deleted = db_.value->cart_pad_delete(pad_id);
  }
  if (!deleted) {
    // The row is still there, so the pad stays loaded.
    support::log_error(kLog, "[soundboard] Failed to delete cart pad '{}': {}", pad_id, deleted.error());
    return std::unexpected(fmt::format("Failed to delete cart pad: {}", deleted.error()));
  }
  evict_pad_slot(pad_id);
  return *deleted;
}

std::expected<std::optional<std::string>, std::string> Soundboard::create_cart_bank(std::string_view name) {
  std::lock_guard lock(db_.mutex);
  if (!db_.value) return db::database_not_ready();
  db::DbCartBank bank{support::uuid_v4(), std::string(name),
                      static_cast<std::int64_t>(db_.value->cart_bank_list().size())};
  if (auto w = db_.value->cart_bank_insert(bank); !w)
    return std::unexpected(fmt::format("Failed to save cart bank: {}", w.error()));
  std::lock_guard lists(lists_mutex_);
  lists_.banks.push_back(BankInfo{bank.id, bank.name, 0});
  return std::optional<std::string>{bank.id};
}

db::ChangeResult Soundboard::delete_cart_bank(std::string_view bank_id) {
  std::vector<audio::PadSound> released;
  std::lock_guard lock(db_.mutex);
  if (!db_.value) return db::database_not_ready();
  auto deleted = db_.value->cart_bank_delete(bank_id);
  if (!deleted) {
    support::log_error(kLog, "[soundboard] Failed to delete cart bank '{}': {}", bank_id, deleted.error());
    return std::unexpected(fmt::format("Failed to delete cart bank: {}", deleted.error()));
  }
  // Also a bank that only memory knows (a manifest's) leaves the lists.
  std::lock_guard lists(lists_mutex_);
  std::vector<std::string> ids;
  for (const auto& p : lists_.pads)
    if (p.bank_id == bank_id) ids.push_back(p.id);
  for (const auto& id : ids) evict_locked(lists_, id, released);
  std::erase_if(lists_.banks, [&](const BankInfo& b) { return b.id == bank_id; });
  std::erase_if(lists_.pads, [&](const SoundPadInfo& p) { return p.bank_id == bank_id; });
  return *deleted;
}

}  // namespace app_lib::app
