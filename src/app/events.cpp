/*
 * Keeps the application handle behind its slot's mutex: attach swaps it, emit goes through
 * emit_to, which drops the event while no handle is attached, and since the handle is called under
 * the lock, attach waits for an emit in progress.
 */
#include "app/events.h"

namespace app_lib::app {

void Events::attach(std::shared_ptr<support::AppHandle> app) {
  std::lock_guard lock(slot_->mutex);
  slot_->value = std::move(app);
}

bool Events::attached() const {
  std::lock_guard lock(slot_->mutex);
  return slot_->value != nullptr;
}

void Events::emit(std::string_view event, const support::Json& payload) const {
  emit_to(*slot_, event, payload);
}

void emit_to(AppHandleSlot& slot, std::string_view event, const support::Json& payload) {
  std::lock_guard lock(slot.mutex);
  if (slot.value) slot.value->emit(event, payload);
}

bool front_end_runs_transitions(AppHandleSlot& slot) {
  std::lock_guard lock(slot.mutex);
  return slot.value && slot.value->front_end_runs_transitions();
}

}  // namespace app_lib::app
