// The schedule store over the engine database.
//
//   auto schedule = std::make_shared<ScheduleEngine>(make_schedule_store(db));
//
// The database's own writes drop SQLite's error, so each write here reads its row back
// and answers an error when storage does not hold what was written.
// Thread contract: as VelkoDb: blocking, any thread.
#pragma once

#include <memory>

#include "schedule/schedule_store.h"

namespace app_lib::db {
class VelkoDb;
}

namespace app_lib::schedule {

std::shared_ptr<ScheduleStore> make_schedule_store(std::shared_ptr<db::VelkoDb> db);

}  // namespace app_lib::schedule
