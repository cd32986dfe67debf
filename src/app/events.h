// The one road events take to the front end: the application handle, attached by the
// start-up wiring, shared with every worker that emits (deck loads, scans, the reporter).
//
//   Events events;
//   events.attach(app);
//   events.emit("library-scan-complete", payload);
//   events.emit_built("queue-changed", [&] { return queue_to_json(list.snapshot()); });
//
// Thread contract: any thread except a real-time callback. The handle's mutex is held
// while an event is emitted, and a payload passed as a builder is built only while a
// handle is attached, under that mutex (so "app handle, then what the builder locks" is
// the lock order). Workers that outlive a call keep `slot()`, never the Events object.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "audio/guarded.h"
#include "support/app_handle.h"
#include "support/json_value.h"

namespace app_lib::app {

using AppHandleSlot = audio::Guarded<std::shared_ptr<support::AppHandle>>;

// Emits through the handle in `slot` (nothing without one); for worker threads.
void emit_to(AppHandleSlot& slot, std::string_view event, const support::Json& payload);
// The same with a payload built only while a handle is attached, under the handle's lock.
template <class Build>
void emit_built_to(AppHandleSlot& slot, std::string_view event, Build build) {
  std::lock_guard lock(slot.mutex);
  if (slot.value) slot.value->emit(event, build());
}

// Whether the attached front end decides what follows a track (false without one).
bool front_end_runs_transitions(AppHandleSlot& slot);

class Events {
 public:
  void attach(std::shared_ptr<support::AppHandle> app);
  bool attached() const;
  void emit(std::string_view event, const support::Json& payload) const;
  template <class Build>
  void emit_built(std::string_view event, Build build) const {
    emit_built_to(*slot_, event, std::move(build));
  }
  std::shared_ptr<AppHandleSlot> slot() const { return slot_; }

 private:
  std::shared_ptr<AppHandleSlot> slot_ = std::make_shared<AppHandleSlot>();
};

}  // namespace app_lib::app
