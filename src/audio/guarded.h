// A value and the lock that guards it, shared by reference counting between the
// engine, its workers and the render callback.
//
//   auto graph = std::make_shared<Guarded<GraphControl, RtLock>>();
//   { std::lock_guard l(graph->mutex); graph->value.master_gain = 0.8f; }
//   std::unique_lock l(graph->mutex, std::try_to_lock);   // the render callback's way
//
// Thread contract: any thread; real-time code only try-locks, and only values whose
// lock is an RtLock (rt_lock.h), so that releasing it never enters the kernel.
#pragma once

#include <mutex>

namespace app_lib::audio {

template <class T, class Lock = std::mutex>
struct Guarded {
  Lock mutex;
  T value{};

  T copy() {
    std::lock_guard lock(mutex);
    return value;
  }
};

}  // namespace app_lib::audio
