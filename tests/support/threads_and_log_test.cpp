#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/log.h"
#include "support/named_thread.h"
#include "support/task_queue.h"

using namespace app_lib::support;

TEST(Log, RecordsReachOnlyAnAttachedSink) {
  log(Level::Info, "support::test", "[test] dropped");  // no sink: nothing happens
  {
    CaptureSink sink;
    log_warn("audio::engine", "[engine] device {} lost", "velko_a");
    auto records = sink.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::Warn);
    EXPECT_EQ(records[0].target, "audio::engine");
    EXPECT_EQ(records[0].text, "[engine] device velko_a lost");
    EXPECT_FALSE(sink.contains("dropped"));
  }
  CaptureSink later;
  EXPECT_TRUE(later.records().empty());
  EXPECT_EQ(level_name(Level::Error), "ERROR");
}

TEST(NamedThread, ShortensLongNamesKeepingBothEnds) {
  struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"velko-commands", "velko-commands"},
      {"velko-reporter1", "velko-reporter1"},  // exactly 15 bytes
      {"velko-broadcast-encoder", "velko-b~encoder"},
      {"velko-settings-writer", "velko-s~-writer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(short_thread_name(c.name), c.shown);
    std::string seen;
    auto t = spawn_named(c.name, [&] {
      char buf[32] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      seen = buf;
    });
    ASSERT_TRUE(t) << t.error();
    t->join();
    EXPECT_EQ(seen, c.shown);
  }
}

TEST(NamedThread, AnExceptionIsLoggedInsteadOfEndingTheProcess) {
  CaptureSink sink;
  auto t = spawn_named("velko-test", [] { throw std::runtime_error("bad block"); });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_TRUE(sink.contains("velko-test ended by an exception: bad block"));
}

TEST(TaskQueue, OneWorkerRunsInOrderAndSurvivesAThrowingTask) {
  CaptureSink sink;
  std::vector<int> order;
  {
    TaskQueue q("velko-test-q", 1);
    for (int i = 0; i < 100; ++i) {
      q.post([&, i] { order.push_back(i); });
      if (i == 50) q.post([] { throw std::runtime_error("handler fault"); });
    }
    q.wait_idle();  // returns although one task threw
    EXPECT_EQ(order.size(), 100u);
    q.post([&] { order.push_back(100); });
  }  // the destructor drains what is left
  ASSERT_EQ(order.size(), 101u);
  for (int i = 0; i <= 100; ++i) EXPECT_EQ(order[i], i);
  EXPECT_TRUE(sink.contains("handler fault"));
}

TEST(TaskQueue, SeveralWorkersRunSideBySide) {
  TaskQueue pool("velko-test-pool", 3);
  std::atomic<int> inside{0}, most{0}, done{0};
  std::atomic<bool> release{false};
  for (int i = 0; i < 3; ++i)
    pool.post([&] {
      int now = ++inside;
      int prev = most.load();
      while (now > prev && !most.compare_exchange_weak(prev, now)) {
      }
      while (!release.load()) std::this_thread::yield();
      --inside;
      ++done;
    });
  // Three tasks can only all be inside at once when three workers run them.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (most.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  release = true;
  pool.wait_idle();
  EXPECT_EQ(most.load(), 3);
  EXPECT_EQ(done.load(), 3);
}
