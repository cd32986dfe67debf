/*
 * Remembers which kinds are failing and reports a kind only when it enters that set.
 */
#include "app/save_failures.h"

#include <fmt/format.h>

namespace app_lib::app {

bool SaveFailures::first_failure(std::string_view kind, const db::WriteResult& result, std::string_view what) {
  {
    std::lock_guard lock(mutex_);
    if (result) {
      if (auto it = failing_.find(kind); it != failing_.end()) failing_.erase(it);
      return false;
    }
    // A kind already in the set is not inserted again, so repeats end here until a successful save
    // erases it.
    if (!failing_.emplace(kind).second) return false;
  }
  if (events_) {
    support::Json payload = support::Json::object();
    payload["kind"] = kind;
    payload["message"] = what.empty() ? result.error() : fmt::format("{}: {}", what, result.error());
    emit_to(*events_, "storage-failed", payload);
  }
  return true;
}

}  // namespace app_lib::app
