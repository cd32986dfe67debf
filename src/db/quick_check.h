// A look at a database file's structure (SQLite's PRAGMA quick_check) on a connection of
// its own, so that the owner's connection and its mutex stay free while it reads the
// whole file: seconds for a large library.
//
//   auto checked = db::quick_check("/…/velko.db");
//   if (!checked) ... checked.error() ...       // could not look ("database is locked")
//   else if (*checked) ... **checked ...        // damaged: SQLite's own text
//
// Thread contract: any thread; the check opens, reads and closes its own connection.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace app_lib::db {

// Nothing for a sound file, else what SQLite found ("Page 55: btreeInitPage() returns
// error code 11", or "database disk image is malformed" when it could not read on).
std::expected<std::optional<std::string>, std::string> quick_check(const std::string& file);

}  // namespace app_lib::db
