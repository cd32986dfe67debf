// The failures of live saves (the play queue, the session, the broadcast configuration):
// such state goes on in memory when the database refuses it, so each kind of save
// logs its first failure, and again only after one of its saves held.
//
//   auto saved = db->queue_save_all(rows);
//   if (failures.first_failure("queue", saved)) log_error(kLog, "[engine] Queue save failed: {}", saved.error());
//
// Thread contract: any thread; one short mutex of its own, a leaf in every lock order.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "db/write_result.h"

namespace app_lib::app {

class SaveFailures {
 public:
  // True when `result` failed and the last save of `kind` before it held (or none came).
  bool first_failure(std::string_view kind, const db::WriteResult& result);

 private:
  std::mutex mutex_;
  std::set<std::string, std::less<>> failing_;
};

}  // namespace app_lib::app
