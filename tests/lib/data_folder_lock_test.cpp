// The data-folder lock and the raise door in one process: flock refuses a second open
// of the lock file even here, and the door's name is this process's pid.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../common/temp_home.h"
#include "lib/data_folder_lock.h"
#include "lib/raise_channel.h"

using namespace app_lib::lib;
namespace fs = std::filesystem;

TEST(DataFolderLock, TheSecondTakerLearnsWhoHoldsTheFolderUntilItIsFree) {
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-lock");
  const fs::path folder = home.data() / "velko";  // made by the first taker
  struct Case {
    StudioRole first;
    const char* who;
  } cases[] = {{StudioRole::Window, "the velko window"}, {StudioRole::Harness, "velko-cmd"}};
  // Both rounds use the same folder, so the second also shows that the lock can be taken again
  // where an earlier holder left its file.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.who);
    {
      // Lives in its own block, so the lock is released at the closing brace and the last take of
      // the round finds the folder free.
      auto first = DataFolderLock::take(folder, c.first);
      ASSERT_TRUE(first && first->held());
      auto second = DataFolderLock::take(folder, StudioRole::Harness);
      ASSERT_FALSE(second);
      EXPECT_EQ(second.error().pid, getpid());
      // The error names the role that holds the folder, not the one asking: the second taker is a
      // harness in both rounds.
      EXPECT_EQ(second.error().holder, c.first);
      EXPECT_EQ(second.error().text(), "The data folder " + folder.string() + " is in use by " + c.who + " (pid " +
                                           std::to_string(getpid()) +
                                           "); only one studio may use a data folder at a time");
    }
    // The lock taken here is a temporary that ends with this statement, so the next round starts
    // with a free folder.
    EXPECT_TRUE(DataFolderLock::take(folder, StudioRole::Harness));  // the first has gone
  }
  // Masked to the permission bits, the folder must be exactly 0700: full access for the owner and
  // none for group or others.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(RaiseChannel, AWindowWithADoorIsRaisedOneWithoutIsReportedTheHarnessIsNamed) {
  velko_test::TempHome home(velko_test::TempHome::Env::Keep, "velko-raise");
  const fs::path folder = home.data() / "velko";
  {
    auto harness = DataFolderLock::take(folder, StudioRole::Harness);
    ASSERT_TRUE(harness);
    // A folder held by the harness gives the lock's own refusal text, not the one about a window
    // that did not answer.
    auto asked = ask_window_to_raise(folder, std::chrono::minutes(2));
    ASSERT_FALSE(asked);
    EXPECT_TRUE(asked.error().ends_with("is in use by velko-cmd (pid " + std::to_string(getpid()) +
                                        "); only one studio may use a data folder at a time"))
        << asked.error();
  }

  // Held until the test ends, so both requests below find a window in the folder.
  auto window = DataFolderLock::take(folder, StudioRole::Window);
  ASSERT_TRUE(window);
  // No door yet: the request is tried until the deadline, then reported.
  auto unanswered = ask_window_to_raise(folder, std::chrono::milliseconds(300));
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error(), "velko already runs on the data folder " + folder.string() + " (pid " +
                                    std::to_string(getpid()) + "), but its window did not answer");

  // Opened without naming the folder, since the name comes from the pid.
  auto door = RaiseListener::open();
  ASSERT_TRUE(door);
  // Both are shared between the loop thread and the test, so they must be atomic.
  std::atomic<int> raised{0};
  std::atomic<bool> stop{false};
  std::thread window_loop([&] {
    while (!stop) {
      // The 20 ms timeout lets the loop look at `stop` even when nobody knocks; with an endless
      // wait the join below could hang.
      pollfd p{door->fd(), POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) door->serve_waiting([&] { ++raised; });
    }
  });
  // This call blocks until it is answered, so the door has to be served from another thread.
  auto answered = ask_window_to_raise(folder, std::chrono::minutes(2));
  // The thread is joined before the checks, so `raised` is final when it is read: one request must
  // raise the window exactly once.
  stop = true;
  window_loop.join();
  EXPECT_TRUE(answered) << answered.error();
  EXPECT_EQ(raised, 1);
}
