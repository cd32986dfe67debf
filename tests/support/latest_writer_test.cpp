/*
 * Checks a writer that takes values by key and stores them on a thread of its own, keeping just
 * the newest value still waiting for a key. Each test passes a callback into a Store, whose mutex
 * guards what both threads touch. The Store is declared before the writer, so it outlives the last
 * callback.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/latest_writer.h"
#include "support/log.h"

using app_lib::support::CaptureSink;
using app_lib::support::LatestWriter;

namespace {
// A store that records every write, optionally holding writes until released.
struct Store {
  std::mutex m;
  std::condition_variable cv;
  bool held = false;
  bool in_write = false;
  std::map<std::string, std::vector<std::string>> writes;

  void write(const std::string& key, const std::string& value) {
    std::unique_lock lock(m);
    in_write = true;
    cv.notify_all();
    // Waiting gives up the mutex, so a test can see in_write and later clear held while the write
    // is stuck here.
    cv.wait(lock, [&] { return !held; });
    if (value == "boom") throw std::runtime_error("disk full");
    writes[key].push_back(value);
    in_write = false;
  }
};
}  // namespace

TEST(LatestWriter, LastPostedValueWinsPerKeyAndFlushWaits) {
  Store store;
  LatestWriter writer("velko-test-writer", [&](const std::string& k, const std::string& v) { store.write(k, v); });
  for (int i = 0; i < 500; ++i) {
    writer.post("dsp_master", std::to_string(i));
    if (i % 7 == 0) writer.post("dsp_mic_0", "m" + std::to_string(i));
  }
  writer.flush();
  std::lock_guard lock(store.m);
  const auto& master = store.writes["dsp_master"];
  ASSERT_FALSE(master.empty());
  EXPECT_EQ(master.back(), "499");
  // How many values reach the store depends on timing, so gaps are allowed, but the order must
  // rise strictly.
  for (std::size_t i = 1; i < master.size(); ++i) EXPECT_LT(std::stoi(master[i - 1]), std::stoi(master[i]));
  // 497 = 7 * 71 is the last multiple of 7 below 500.
  EXPECT_EQ(store.writes["dsp_mic_0"].back(), "m497");
}

TEST(LatestWriter, PostNeverWaitsForARunningWrite) {
  Store store;
  store.held = true;
  LatestWriter writer("velko-test-writer", [&](const std::string& k, const std::string& v) { store.write(k, v); });
  writer.post("session_state", "a");
  {
    std::unique_lock lock(store.m);
    // Without this wait, b or c could replace a before its write began, and the expected list
    // would not be certain.
    store.cv.wait(lock, [&] { return store.in_write; });
  }
  // The first write is stuck; these posts still return, and replace each other.
  writer.post("session_state", "b");
  writer.post("session_state", "c");
  {
    std::lock_guard lock(store.m);
    store.held = false;
  }
  store.cv.notify_all();
  writer.flush();
  std::lock_guard lock(store.m);
  EXPECT_EQ(store.writes["session_state"], (std::vector<std::string>{"a", "c"}));
}

TEST(LatestWriter, FailedWriteIsLoggedAndLaterOnesStillLand) {
  CaptureSink sink;
  Store store;
  {
    LatestWriter writer("velko-test-writer", [&](const std::string& k, const std::string& v) { store.write(k, v); });
    writer.post("app_settings", "boom");
    writer.flush();
    writer.post("app_settings", "ok");
    // No flush: the destructor writes what is pending.
  }
  // The writer is gone by now, so its thread can no longer touch the store, which is read without
  // the lock.
  EXPECT_TRUE(sink.contains("write of app_settings failed: disk full"));
  EXPECT_EQ(store.writes["app_settings"], (std::vector<std::string>{"ok"}));
}
