// The MIDI store's settings over the engine database.
//
//   midi->load_mappings(make_settings_store(db));
//
// The database's setting write drops SQLite's error, so a write here reads the value
// back and answers an error when storage does not hold it.
// Thread contract: as VelkoDb: blocking, any thread.
#pragma once

#include <memory>

#include "midi/settings_store.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::midi {

std::shared_ptr<SettingsStore> make_settings_store(std::shared_ptr<db::VelkoDb> db);

}  // namespace app_lib::midi
