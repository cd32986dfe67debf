// A value and the mutex that guards it, shared by reference counting between the
// engine, its workers and the render callback.
//
//   auto graph = std::make_shared<Guarded<GraphControl>>();
//   { std::lock_guard l(graph->mutex); graph->value.master_gain = 0.8f; }
//   std::unique_lock l(graph->mutex, std::try_to_lock);   // the render callback's way
//
// Thread contract: any thread; real-time code only try-locks (the meter record excepted).
#pragma once

#include <mutex>

namespace app_lib::audio {

template <class T> struct Guarded {
  std::mutex mutex;
  T value{};

  T copy() {
    std::lock_guard lock(mutex);
    return value;
  }
};

}  // namespace app_lib::audio
