// The failures of live saves (the play queue, the session, the broadcast configuration,
// the settings writer) and of the databases themselves: such state goes on in memory
// when the database refuses it, so each kind of failure is told once, and again only
// after a save of its kind held. Told means: the caller's log line, and the event
// "storage-failed" with {"kind", "message"} that the page shows to the operator.
//
//   auto saved = db->queue_save_all(rows);
//   if (failures.first_failure("broadcast_queue", saved, "The play queue was not stored"))
//     log_error(kLog, "[engine] Queue save failed: {}", saved.error());
//   // the page hears {"kind":"broadcast_queue","message":"The play queue was not stored: disk I/O error"}
//
// Thread contract: any thread; one short mutex of its own, a leaf in every lock order.
// The event is emitted after that mutex is released, under the application handle's
// (so a caller holding the database slot keeps the order "slot, then handle").
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "app/events.h"
#include "db/write_result.h"

namespace app_lib::app {

class SaveFailures {
 public:
  // Events go through `events` (nothing is emitted without a handle in it).
  explicit SaveFailures(std::shared_ptr<AppHandleSlot> events) : events_(std::move(events)) {}

  // True when `result` failed and the last save of `kind` before it held (or none came);
  // then "storage-failed" carries `what`, ": " and the failure's text (the text alone
  // when `what` is empty).
  bool first_failure(std::string_view kind, const db::WriteResult& result, std::string_view what);

 private:
  std::shared_ptr<AppHandleSlot> events_;
  std::mutex mutex_;
  std::set<std::string, std::less<>> failing_;
};

}  // namespace app_lib::app
