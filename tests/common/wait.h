// Waiting for what a test can observe, never for a fixed time: polls the condition every
// few milliseconds until it holds or a deadline generous enough for a loaded machine
// has passed.
//
//   ASSERT_TRUE(velko_test::wait_until([&] { return app->events().size() >= 2; }));
//   velko_test::wait_until([&] { return !midi.learn_threads_running(); }, std::chrono::seconds(90));
//
// Thread contract: any thread; the condition is called on the waiting thread.
#pragma once

#include <poll.h>

#include <chrono>

namespace velko_test {

// The sanitizer builds run the studio several times slower (ThreadSanitizer most), so every
// deadline of the tests stretches by this much there: a deadline that is generous for the
// normal build stays generous under the instrumentation.
#if defined(__SANITIZE_THREAD__)
inline constexpr int kDeadlineScale = 6;
#elif defined(__SANITIZE_ADDRESS__)
inline constexpr int kDeadlineScale = 3;
#else
inline constexpr int kDeadlineScale = 1;
#endif

inline std::chrono::milliseconds scaled_deadline(std::chrono::milliseconds deadline) {
  return deadline * kDeadlineScale;
}

// `every` is how often the condition is asked again (a condition that sends a command can
// ask less often).
template <class Condition>
bool wait_until(Condition&& done, std::chrono::milliseconds deadline = std::chrono::minutes(2),
                std::chrono::milliseconds every = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + scaled_deadline(deadline);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    ::poll(nullptr, 0, static_cast<int>(every.count()));
  }
  return true;
}

}  // namespace velko_test
