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

template <class Condition>
bool wait_until(Condition&& done, std::chrono::milliseconds deadline = std::chrono::minutes(2)) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    ::poll(nullptr, 0, 5);
  }
  return true;
}

}  // namespace velko_test
