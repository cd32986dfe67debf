#include "support/stop_wait.h"

namespace app_lib::support {

bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::steady_clock::duration span) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // Only a stop request ends the wait early (the predicate never holds on its own).
  woken.wait_for(lock, stop, span, [] { return false; });
  return stop.stop_requested();
}

StopPause::StopPause(const std::stop_token& stop) : on_stop_(stop, Wake{this}) {}

void StopPause::Wake::operator()() const {
  std::lock_guard lock(self->mutex_);
  self->stopped_ = true;
  self->woken_.notify_all();
}

bool StopPause::sleep(std::chrono::steady_clock::duration span) {
  std::unique_lock lock(mutex_);
  woken_.wait_for(lock, span, [this] { return stopped_; });
  return stopped_;
}

}  // namespace app_lib::support
