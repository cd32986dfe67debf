#include "app/save_failures.h"

namespace app_lib::app {

bool SaveFailures::first_failure(std::string_view kind, const db::WriteResult& result) {
  std::lock_guard lock(mutex_);
  if (result) {
    if (auto it = failing_.find(kind); it != failing_.end()) failing_.erase(it);
    return false;
  }
  return failing_.emplace(kind).second;
}

}  // namespace app_lib::app
