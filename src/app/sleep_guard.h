// Keeps the system awake while held: a logind inhibitor lock ("sleep:idle") taken over
// the system D-Bus, released when the guard is destroyed.
//
//   auto guard = SleepGuard::acquire("Live audio broadcast in progress");
//   if (!guard) log_warn(..., guard.error());
//
// Thread contract: acquire blocks on D-Bus (up to 2 s); any non-real-time thread. A
// guard is owned by one holder (the broadcast subsystem) and released by its destructor.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace app_lib::app {

class SleepGuard {
 public:
  static std::expected<std::unique_ptr<SleepGuard>, std::string> acquire(const std::string& reason);
  // Takes over an inhibitor handle (closed with the guard).
  static std::unique_ptr<SleepGuard> adopt(int fd) { return std::unique_ptr<SleepGuard>(new SleepGuard(fd)); }
  ~SleepGuard();
  SleepGuard(const SleepGuard&) = delete;
  SleepGuard& operator=(const SleepGuard&) = delete;

 private:
  explicit SleepGuard(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace app_lib::app
