/*
 * Runs several writers and one reader on a single shared VelkoDb handle. Each writer saves a queue
 * marked with its own number, so the reader can recognize a mixture of two saves by its size or
 * its slot ids.
 */
#include <atomic>
#include <thread>

#include "db_fixture.h"

using app_lib::db::DbQueueEntry;
using namespace dbtest;

using ConcurrencyTest = DbTest;

// Saves from several threads never interleave: every load sees one whole queue.
TEST_F(ConcurrencyTest, WholeQueueSavesDoNotInterleave) {
  constexpr int kWriters = 4;
  constexpr int kRounds = 30;
  // Set by any thread, and also when a save fails.
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      std::vector<DbQueueEntry> queue;
      for (int i = 0; i < 20; ++i)
        queue.push_back({"w" + std::to_string(w) + "-" + std::to_string(i), "/m.mp3", "t", std::nullopt, std::nullopt,
                         1.0, std::nullopt, "normal", i});
      for (int r = 0; r < kRounds; ++r) {
        if (!db->queue_save_all(queue)) torn = true;
        expect_held(db->set_setting("writer", std::to_string(w)));
      }
    });
  }
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds * 2; ++r) {
      auto loaded = db->queue_load_all();
      // Nothing may be stored yet when the reader starts, so an empty queue is not a torn one.
      if (loaded.empty()) continue;
      if (loaded.size() != 20u) torn = true;
      // Two characters name the writer, as in w3 from w3-17; this holds while writer numbers have
      // one digit.
      const std::string owner = loaded[0].slot_id.substr(0, 2);
      for (const auto& e : loaded)
        if (e.slot_id.substr(0, 2) != owner) torn = true;
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn.load());
  // Each save replaces the queue, so 20 entries remain, not 80.
  EXPECT_EQ(db->queue_load_all().size(), 20u);
}
