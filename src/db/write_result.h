// What a write to either database answers, and the one way to drop its failure.
//
//   WriteResult saved = db->set_setting("k", "v");      // error: SQLite's message
//   ChangeResult gone = db->cart_bank_delete(id);       // true when a row changed
//   // The settings writer has nobody to tell: a failed write leaves the old value.
//   db::ignore_failure(db->set_setting(key, text));
//   if (db::ignore_failure(db->cart_bank_delete(id))) ...   // a failure counts as "no row"
//
// Every ignored write goes through ignore_failure, so the places that do not yet report
// a storage failure can be found with one search.
// Thread contract: plain values and pure functions.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace app_lib::db {

// What an operation that is meant to store answers while no engine database is open.
inline constexpr std::string_view kDatabaseNotReady = "Database is not ready or failed to open";

// A write that answers nothing but whether it held.
using WriteResult = std::expected<void, std::string>;
// A write that answers whether it changed a row.
using ChangeResult = std::expected<bool, std::string>;

// The one answer of a storing operation that has no database to store in: success is
// never answered for a write that had nowhere to go.
//   if (!db) return db::database_not_ready();
inline std::unexpected<std::string> database_not_ready() {
  return std::unexpected(std::string(kDatabaseNotReady));
}

// Drops the failure of a write on purpose.
inline void ignore_failure(const WriteResult&) {}
// A failed write counts as having changed no row.
inline bool ignore_failure(const ChangeResult& result) {
  return result.value_or(false);
}

}  // namespace app_lib::db
