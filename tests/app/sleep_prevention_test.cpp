// The sleep guard follows the latest request, and no lock is held while logind
// answers. A pipe stands in for logind's inhibitor handle: its read end sees the end
// of the stream once the guard lets the handle go.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "app/sleep_prevention.h"

using app_lib::app::SleepGuard;
using app_lib::app::SleepPrevention;

namespace {

struct Handle {
  int read_end = -1, write_end = -1;
  Handle() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK) == 0) read_end = fds[0], write_end = fds[1];
  }
  ~Handle() { ::close(read_end); }
  // True once every copy of the write end is closed.
  bool released() const {
    char c;
    return ::read(read_end, &c, 1) == 0;
  }
};

}  // namespace

TEST(SleepPrevention, HoldsUntilReleasedAndTheLaterRequestDecides) {
  Handle handles[2];
  int asked = 0;
  SleepPrevention sleep([&](const std::string&) {
    return std::expected<std::unique_ptr<SleepGuard>, std::string>(SleepGuard::adopt(handles[asked++].write_end));
  });
  sleep.apply(sleep.stamp(true));
  sleep.apply(sleep.stamp(true));  // already held: logind is not asked again
  EXPECT_TRUE(sleep.held());
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(handles[0].released());
  sleep.apply(sleep.stamp(false));
  EXPECT_FALSE(sleep.held());
  EXPECT_TRUE(handles[0].released());
  // A release stamped before a hold and applied after it changes nothing.
  const auto older = sleep.stamp(false);
  sleep.apply(sleep.stamp(true));
  sleep.apply(older);
  EXPECT_TRUE(sleep.held());
  EXPECT_FALSE(handles[1].released());
}

TEST(SleepPrevention, AReleaseMadeWhileLogindAnswersWinsWithoutWaiting) {
  Handle handle;
  std::promise<void> logind_answers;
  std::promise<void> asked;
  SleepPrevention sleep([&](const std::string&) {
    asked.set_value();
    logind_answers.get_future().wait();
    return std::expected<std::unique_ptr<SleepGuard>, std::string>(SleepGuard::adopt(handle.write_end));
  });
  const auto hold = sleep.stamp(true);
  std::thread start([&] { sleep.apply(hold); });
  asked.get_future().wait();
  // The stop comes while the start still waits for logind: it neither waits for it
  // (this line would hang if a lock were held across the call) nor loses to it.
  sleep.apply(sleep.stamp(false));
  EXPECT_FALSE(sleep.held());
  logind_answers.set_value();
  start.join();
  EXPECT_FALSE(sleep.held());
  EXPECT_TRUE(handle.released());  // the guard logind granted too late was let go
}
