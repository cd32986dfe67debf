// A pause that a stop request ends early: for threads that tick (the reporter) and
// for paced background work (the waveform back-fill), so a shutdown never waits out
// the pause.
//
//   while (!sleep_unless_stopped(stop, std::chrono::milliseconds(33))) tick();
//
// Thread contract: any thread except a real-time callback (it blocks).
#pragma once

#include <chrono>
#include <stop_token>

namespace app_lib::support {

// Waits `span` or until stop is requested; true when stop was requested.
bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::steady_clock::duration span);

}  // namespace app_lib::support
