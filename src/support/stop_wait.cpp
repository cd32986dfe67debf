#include "support/stop_wait.h"

#include <condition_variable>
#include <mutex>

namespace app_lib::support {

bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::steady_clock::duration span) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Only a stop request ends the wait early (the predicate never holds on its own).
  woken.wait_for(lock, stop, span, [] { return false; });
  return stop.stop_requested();
}

}  // namespace app_lib::support
