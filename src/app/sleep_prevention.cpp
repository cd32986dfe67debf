/*
 * Applies stamped hold and release requests to a single logind guard. State is checked under the
 * mutex before the slow call and again after it, because another thread may have applied a newer
 * request in between.
 */
#include "app/sleep_prevention.h"

#include "support/log.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
constexpr const char* kReason = "Live audio broadcast in progress";
}  // namespace

SleepPrevention::Request SleepPrevention::stamp(bool hold) {
  std::lock_guard lock(mutex_);
  return Request{++stamped_, hold};
}

bool SleepPrevention::held() const {
  std::lock_guard lock(mutex_);
  return guard_ != nullptr;
}

void SleepPrevention::apply(Request request) {
  // Declared outside the locked block so that the guard's handle is closed after the mutex is
  // released.
  std::unique_ptr<SleepGuard> released;
  {
    std::lock_guard lock(mutex_);
    // With a hold stamped 1 and a release stamped 2, applying 2 first sets applied_ to 2, and the
    // late hold then stops here.
    if (request.order < applied_) return;  // a later request has decided already
    if (!request.hold || guard_) {
      applied_ = request.order;
      if (!request.hold) released = std::move(guard_);
      if (!released) return;  // already held, or nothing to let go
    }
  }
  if (released) {
    released.reset();  // closing the handle ends logind's lock
    support::log_info(kLog, "[power] Released system sleep prevention guard");
    return;
  }

  auto acquired = acquire_(kReason);
  std::unique_ptr<SleepGuard> dropped;
  {
    std::lock_guard lock(mutex_);
    if (request.order < applied_) {
      // Overtaken while logind answered: the newer request stands.
      if (acquired) dropped = std::move(*acquired);
      return;
    }
    // Recorded even when logind refused, so an older request still cannot act afterwards.
    applied_ = request.order;
    // Two holds can both be waiting on logind; the first to return fills guard_ and the other's
    // guard is dropped.
    if (acquired && !guard_)
      guard_ = std::move(*acquired);
    else if (acquired)
      dropped = std::move(*acquired);
  }
  if (!acquired)
    support::log_warn(kLog, "[power] Failed to acquire system sleep prevention: {}", acquired.error());
  else if (!dropped)
    support::log_info(kLog, "[power] Acquired system sleep prevention guard (cross-platform)");
}

}  // namespace app_lib::app
