// Sleep prevention while on air: the logind guard, taken and let go in the order the
// requests were made, with no lock held while logind answers.
//
//   auto request = sleep.stamp(true);   // under the caller's own locks: fixes the order
//   // ... the caller releases its locks ...
//   sleep.apply(request);               // may wait on D-Bus (up to 2 s)
//
// Of two stamped requests the later one decides, whichever is applied last: an older
// request applied after a newer one changes nothing, and a guard that logind grants
// after a newer release was applied is let go at once.
// Thread contract: any non-real-time thread. The mutex is a leaf and is never held
// across the D-Bus call.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/sleep_guard.h"

namespace app_lib::app {

class SleepPrevention {
 public:
  struct Request {
    std::uint64_t order = 0;
    bool hold = false;
  };
  // How a guard is taken (logind's, unless a test gives another).
  using Acquire = std::function<std::expected<std::unique_ptr<SleepGuard>, std::string>(const std::string& reason)>;

  explicit SleepPrevention(Acquire acquire = &SleepGuard::acquire) : acquire_(std::move(acquire)) {}

  Request stamp(bool hold);
  // Stamps only while `still_wanted()` holds, checked under the same lock as the stamp.
  template <class Pred>
  std::optional<Request> stamp_if(Pred still_wanted, bool hold) {
    std::lock_guard lock(mutex_);
    if (!still_wanted()) return std::nullopt;
    return Request{++stamped_, hold};
  }
  void apply(Request request);
  bool held() const;

 private:
  const Acquire acquire_;
  mutable std::mutex mutex_;
  std::uint64_t stamped_ = 0;  // the order of the latest request handed out
  std::uint64_t applied_ = 0;  // the order of the request the guard follows
  std::unique_ptr<SleepGuard> guard_;
};

}  // namespace app_lib::app
