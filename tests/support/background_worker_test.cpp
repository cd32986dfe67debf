// The background worker: lanes in order and apart, cancellation, the bound, stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/background_worker.h"
#include "support/log.h"
#include "support/stop_wait.h"

using namespace app_lib::support;
using namespace std::chrono_literals;

namespace {

// Bounds wait_arrived and wait_size, so a wake-up that never comes ends as a failed assertion
// instead of a hang. The length leaves room for a slow machine and costs nothing when the wait
// succeeds.
constexpr auto kDeadline = 30s;

// A gate a task waits at until the test opens it; the test can wait until a task is there.
class Gate {
 public:
  // The arrival is counted before the task blocks, so a test that sees the count knows the task
  // has reached the gate. This wait has no deadline: a test calls open() before it waits for the
  // lane to become idle.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // Reports an arrival without staying, for a task that goes on to a wait of its own.
  void arrive() {
    std::lock_guard lock(mutex_);
    ++arrived_;
    changed_.notify_all();
  }
  // Arrivals made before this call count too, so it does not matter whether the task or the test
  // gets here first. False means the deadline passed.
  bool wait_arrived(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return arrived_ >= n; });
  }
  // The gate is never shut again, so later arrivals pass straight through. Arrivals and the
  // opening share one condition variable, hence notify_all and a predicate on each wait.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// What the tasks did, in order, from any thread.
class Journal {
 public:
  void add(std::string what) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(what));
    changed_.notify_all();
  }
  // Waits for at least n entries. Entries are never removed, so once this is true it stays true.
  bool wait_size(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return entries_.size() >= n; });
  }
  // Returns a copy made under the lock, so the test can compare it while tasks are still adding.
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

}  // namespace

TEST(BackgroundWorker, ALaneRunsInOrderAndABusyLaneHoldsUpNoOther) {
  BackgroundWorker worker({{"velko-t-slow", 8}, {"velko-t-load", 8}});
  Gate gate;
  Journal journal;
  ASSERT_TRUE(worker.post(0, [&](std::stop_token) {
    gate.arrive_and_wait();
    journal.add("scan 1");
  }));
  ASSERT_TRUE(worker.post(0, [&](std::stop_token) { journal.add("scan 2"); }));
  ASSERT_TRUE(gate.wait_arrived(1));
  // The slow lane is held at the gate; the other lane still runs its work.
  ASSERT_TRUE(worker.post(1, [&](std::stop_token) { journal.add("load"); }));
  ASSERT_TRUE(journal.wait_size(1));
  // "scan 2" is missing here although the other lane is free: it stays behind "scan 1" in its own
  // lane.
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"load"});
  gate.open();
  worker.wait_idle();
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"load", "scan 1", "scan 2"}));
}

TEST(BackgroundWorker, ACancelledTaskSeesItsStopWhereverItIs) {
  BackgroundWorker worker({{"velko-t-load", 8}});
  Gate gate;
  Journal journal;
  std::stop_source running, queued, kept;
  // The third argument is the caller's stop source. Copies of a std::stop_source share one state,
  // so a later request_stop() on the test's object reaches the task's token.
  ASSERT_TRUE(worker.post(
      0,
      [&](std::stop_token stop) {
        gate.arrive_and_wait();
        // A decoder's loop: it checks between packets and ends once asked.
        while (!stop.stop_requested()) std::this_thread::yield();
        journal.add("running stopped");
      },
      running));
  ASSERT_TRUE(worker.post(
      0, [&](std::stop_token stop) { journal.add(stop.stop_requested() ? "queued saw stop" : "queued ran"); }, queued));
  ASSERT_TRUE(worker.post(
      0, [&](std::stop_token stop) { journal.add(stop.stop_requested() ? "kept saw stop" : "kept ran"); }, kept));
  // The first task must be running before the stops are requested, so that one request meets a
  // running task and the other a queued one.
  ASSERT_TRUE(gate.wait_arrived(1));
  running.request_stop();
  queued.request_stop();
  gate.open();
  worker.wait_idle();
  // The cancelled queued task is still called, with its token already stopped, and "kept ran"
  // shows that each source stops its own task alone.
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"running stopped", "queued saw stop", "kept ran"}));
}

TEST(BackgroundWorker, AFullLaneDropsCancelledTasksFirstThenRefuses) {
  BackgroundWorker worker({{"velko-t-load", 2}});
  Gate gate;
  Journal journal;
  ASSERT_TRUE(worker.post(0, [&](std::stop_token) { gate.arrive_and_wait(); }));
  // Without this wait the blocker could still be queued and take one of the lane's two places.
  ASSERT_TRUE(gate.wait_arrived(1));  // running: not counted against the bound
  std::stop_source superseded;
  ASSERT_TRUE(worker.post(
      0, [&](std::stop_token) { journal.add("superseded"); }, superseded));
  ASSERT_TRUE(worker.post(0, [&](std::stop_token) { journal.add("second"); }));
  // "superseded" and "second" fill both places, so this third post is refused at once rather than
  // made to wait.
  auto refused = worker.post(0, [&](std::stop_token) { journal.add("refused"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "velko-t-load is full");
  superseded.request_stop();
  // The lane is full again at this post, but one queued task is now cancelled. It is dropped
  // without being called, which frees the place that "third" takes.
  ASSERT_TRUE(worker.post(0, [&](std::stop_token) { journal.add("third"); }));
  gate.open();
  worker.wait_idle();
  EXPECT_EQ(journal.entries(), (std::vector<std::string>{"second", "third"}));
}

TEST(BackgroundWorker, StopCancelsTheRunningTaskDropsTheQueuedAndRefusesLaterPosts) {
  Journal journal;
  // Held by pointer so the test can destroy the worker and read the journal afterwards. The
  // journal is declared first because the tasks refer to it.
  auto worker = std::make_unique<BackgroundWorker>(std::vector<BackgroundWorker::LaneSpec>{{"velko-t-slow", 8}});
  Gate started;
  // sleep_unless_stopped returns true when a stop ended the pause and false when the time ran out,
  // so the first branch is the full ten minutes.
  ASSERT_TRUE(worker->post(0, [&](std::stop_token stop) {
    started.arrive();
    // A ten-minute scan that checks between files.
    if (!sleep_unless_stopped(stop, std::chrono::minutes(10)))
      journal.add("scan ran to its end");
    else
      journal.add("scan stopped");
  }));
  ASSERT_TRUE(worker->post(0, [&](std::stop_token) { journal.add("queued ran"); }));
  // The scan must have started: were it still queued, stop() would drop it and the journal would
  // stay empty.
  ASSERT_TRUE(started.wait_arrived(1));
  worker->stop();
  // Read with no wait in between, so stop() has to return only after the running task has ended.
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"scan stopped"});
  auto late = worker->post(0, [&](std::stop_token) { journal.add("late"); });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "velko-t-slow is not running");
  worker->stop();  // again: nothing left to do
  worker.reset();
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"scan stopped"});
}

TEST(BackgroundWorker, AThrowingTaskIsLoggedAndItsLaneGoesOn) {
  CaptureSink sink;
  BackgroundWorker worker({{"velko-t-slow", 8}});
  Journal journal;
  ASSERT_TRUE(worker.post(0, [](std::stop_token) { throw std::runtime_error("disk gone"); }));
  ASSERT_TRUE(worker.post(0, [&](std::stop_token) { journal.add("next"); }));
  worker.wait_idle();
  EXPECT_EQ(journal.entries(), std::vector<std::string>{"next"});
  EXPECT_TRUE(sink.contains("[worker] a task on velko-t-slow ended by an exception: disk gone"));
  EXPECT_FALSE(worker.post(5, [](std::stop_token) {}));  // no such lane
}

TEST(StopWait, APauseEndsAtTheStopRequestAndOtherwiseRunsOut) {
  std::stop_source source;
  EXPECT_FALSE(sleep_unless_stopped(source.get_token(), 1ms));
  // The request may land before or during the pause below; both must give true.
  std::thread stopper([&] { source.request_stop(); });
  EXPECT_TRUE(sleep_unless_stopped(source.get_token(), std::chrono::hours(1)));
  stopper.join();
  EXPECT_TRUE(sleep_unless_stopped(source.get_token(), std::chrono::hours(1)));  // already stopped: at once
}

TEST(StopWait, AReusedPauseRunsOutUntilTheStopThenEndsEveryPauseAtOnce) {
  std::stop_source source;
  StopPause pause(source.get_token());
  EXPECT_FALSE(pause.sleep(1ms));
  EXPECT_FALSE(pause.sleep(1ms));
  std::thread stopper([&] { source.request_stop(); });
  EXPECT_TRUE(pause.sleep(std::chrono::hours(1)));
  stopper.join();
  EXPECT_TRUE(pause.sleep(std::chrono::hours(1)));
  std::stop_source stopped;
  stopped.request_stop();
  StopPause late(stopped.get_token());  // made after the stop: its first pause ends at once
  EXPECT_TRUE(late.sleep(std::chrono::hours(1)));
}
