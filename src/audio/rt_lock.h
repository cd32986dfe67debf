// A lock shared with the render callback that never takes the callback into the
// kernel: the callback only try-locks, and unlocking is one store, so releasing it
// never has to wake a sleeping thread (a std::mutex would make that a futex call
// whenever another thread waited meanwhile). Other threads spin briefly, then yield,
// then nap until they get it; every holder keeps it for a few copies only.
//
//   Guarded<GraphControl, RtLock> graph;
//   { std::lock_guard l(graph.mutex); graph.value.master_gain = 0.8f; }   // any other thread
//   std::unique_lock l(graph.mutex, std::try_to_lock);                   // the render callback
//
// Thread contract: lock() from non-real-time threads only; try_lock() and unlock()
// from any thread; never wait and never allocate.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace app_lib::audio {

class RtLock {
 public:
  bool try_lock() noexcept {
    return !locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire);
  }
  void lock() noexcept {
    for (unsigned round = 0; !try_lock(); ++round) {
      if (round < 64) continue;
      if (round < 128)
        std::this_thread::yield();
      else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  }
  void unlock() noexcept { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

}  // namespace app_lib::audio
