/*
 * Runs posted tasks on one thread per lane, each lane taking its queue front to back. One mutex
 * guards the queues, the busy flags and stopping_; each lane sleeps on its own wake condition,
 * while wait_idle() sleeps on the shared idle_. post() appends and wakes the lane, work() takes an
 * entry and runs it unlocked, and stop() empties the queues and joins.
 */
#include "support/background_worker.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::support {
namespace {

constexpr ModulePath kLog{__FILE__};

// An exception leaving a thread's function would end the process through std::terminate, so both
// kinds are caught here.
void run_logged(const std::string& lane, const BackgroundWorker::Task& task, std::stop_token stop) {
  try {
    task(std::move(stop));
  } catch (const std::exception& e) {
    log_error(kLog, "[worker] a task on {} ended by an exception: {}", lane, e.what());
  } catch (...) {
    log_error(kLog, "[worker] a task on {} ended by an unknown exception", lane);
  }
}

}  // namespace

BackgroundWorker::BackgroundWorker(std::vector<LaneSpec> lanes) {
  for (auto& spec : lanes) {
    auto lane = std::make_unique<LaneState>();
    lane->name = std::move(spec.name);
    // A capacity of 0 becomes 1; otherwise the lane would refuse every post.
    lane->capacity = std::max<std::size_t>(spec.capacity, 1);
    lanes_.push_back(std::move(lane));
  }
  // Every lane exists before any thread runs, so work() never sees the list change.
  for (auto& lane : lanes_) {
    // The thread may keep this plain pointer because the state sits behind a unique_ptr and its
    // address does not move.
    LaneState* state = lane.get();
    auto thread = spawn_named(state->name, [this, state] { work(*state); });
    if (thread) {
      state->thread = std::move(*thread);
      state->started = true;
    } else {
      log_error(kLog, "[worker] cannot start {}: {}", state->name, thread.error());
    }
  }
}

BackgroundWorker::~BackgroundWorker() {
  stop();
}

std::expected<void, std::string> BackgroundWorker::post(Lane lane, Task task, std::stop_source cancel) {
  if (lane >= lanes_.size()) return std::unexpected(fmt::format("background worker has no lane {}", lane));
  LaneState& state = *lanes_[lane];
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || !state.started) return std::unexpected(fmt::format("{} is not running", state.name));
    if (state.queue.size() >= state.capacity) {
      // Cancelled tasks would only return at once: they make room first.
      std::erase_if(state.queue, [](const Entry& e) { return e.cancel.stop_requested(); });
      if (state.queue.size() >= state.capacity) return std::unexpected(fmt::format("{} is full", state.name));
    }
    state.queue.push_back(Entry{std::move(task), std::move(cancel)});
  }
  state.wake.notify_one();
  return {};
}

void BackgroundWorker::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] {
    return std::all_of(lanes_.begin(), lanes_.end(), [](const auto& l) { return !l->busy && l->queue.empty(); });
  });
}

void BackgroundWorker::stop() {
  std::vector<Entry> dropped;  // released outside the lock: their captures may be large
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& lane : lanes_) {
      // An idle lane holds a source without a stop state, so there is nothing to request.
      if (lane->running.stop_possible()) lane->running.request_stop();
      for (auto& entry : lane->queue) {
        entry.cancel.request_stop();
        dropped.push_back(std::move(entry));
      }
      lane->queue.clear();
      lane->wake.notify_all();
    }
  }
  // Emptying the queues may be all that wait_idle() was waiting for.
  idle_.notify_all();
  // Joined without the lock, since a finishing task needs mutex_ to leave work(). The joinable()
  // test covers lanes that never started and repeated calls.
  for (auto& lane : lanes_)
    if (lane->thread.joinable()) lane->thread.join();
}

void BackgroundWorker::work(LaneState& lane) {
  std::unique_lock lock(mutex_);
  for (;;) {
    lane.wake.wait(lock, [&] { return stopping_ || !lane.queue.empty(); });
    if (stopping_) return;
    Entry entry = std::move(lane.queue.front());
    lane.queue.pop_front();
    // The copy shares its stop state with the entry, which lets stop() reach the task while it
    // runs.
    lane.running = entry.cancel;
    lane.busy = true;
    lock.unlock();

    run_logged(lane.name, entry.task, entry.cancel.get_token());
    entry = Entry{};  // the task's captures go before the lane reports idle

    lock.lock();
    lane.running = std::stop_source(std::nostopstate);
    lane.busy = false;
    idle_.notify_all();
  }
}

}  // namespace app_lib::support
