// A pause that a stop request ends early: for threads that tick (the reporter) and
// for paced background work (the waveform back-fill), so a shutdown never waits out
// the pause.
//
//   while (!sleep_unless_stopped(stop, std::chrono::milliseconds(33))) tick();
//
//   StopPause pause(stop);                       // a thread that pauses again and again:
//   while (!pause.sleep(std::chrono::milliseconds(33))) tick();   // one wait per pause
//
// Thread contract: any thread except a real-time callback (it blocks). A StopPause
// belongs to the one thread that sleeps on it; any thread may request the stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace app_lib::support {

// Waits `span` or until stop is requested; true when stop was requested.
bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::steady_clock::duration span);

// The same pause, set up once: each sleep is a single timed wait, with nothing made,
// registered or signalled per pause.
class StopPause {
 public:
  explicit StopPause(const std::stop_token& stop);
  StopPause(const StopPause&) = delete;
  StopPause& operator=(const StopPause&) = delete;

  // Waits `span` or until stop is requested; true when stop was requested.
  bool sleep(std::chrono::steady_clock::duration span);

 private:
  struct Wake {
    StopPause* self;
    void operator()() const;
  };
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopped_ = false;              // behind mutex_
  std::stop_callback<Wake> on_stop_;  // last: it may run at once, in the constructor
};

}  // namespace app_lib::support
