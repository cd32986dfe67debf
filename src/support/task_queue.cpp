/*
 * Runs posted tasks on a set of named worker threads. post queues a task and wakes one worker;
 * work takes tasks from the front, counts in busy_ while one runs, and then signals idle_ for
 * wait_idle. mutex_ guards the queue, busy_ and stopping_. Destruction lets the workers drain the
 * queue before joining them.
 */
#include "support/task_queue.h"

#include <exception>

#include "support/log.h"
#include "support/named_thread.h"

namespace app_lib::support {
namespace {
constexpr ModulePath kLog{__FILE__};
}  // namespace

TaskQueue::TaskQueue(std::string name, unsigned workers) {
  for (unsigned i = 0; i < workers; ++i) {
    auto t = spawn_named(workers == 1 ? name : fmt::format("{}-{}", name, i), [this] { work(); });
    if (t)
      threads_.push_back(std::move(*t));
    else
      log_error(kLog, "[tasks] cannot start worker for {}: {}", name, t.error());
  }
}

TaskQueue::~TaskQueue() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex: otherwise a worker could test stopping_, miss the notify and then sleep
    // for good.
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void TaskQueue::post(std::function<void()> task) {
  if (threads_.empty()) {
    // No worker could start: running the task here beats never running it.
    run_guarded(task);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void TaskQueue::run_guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    log_error(kLog, "[tasks] a task ended by an exception: {}", e.what());
  } catch (...) {
    log_error(kLog, "[tasks] a task ended by an unknown exception");
  }
}

void TaskQueue::wait_idle() {
  std::unique_lock lock(mutex_);
  // A running task has left tasks_ but still counts in busy_, so a task on a worker must not call
  // this: it would wait for itself.
  idle_.wait(lock, [this] { return tasks_.empty() && busy_ == 0; });
}

void TaskQueue::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;  // stopping and drained
      task = std::move(tasks_.front());
      tasks_.pop_front();
      // Counted under the same lock as the pop, or wait_idle could see an empty queue and nobody
      // busy before the task has run.
      ++busy_;
    }
    run_guarded(task);  // a throwing task must not take its worker (and wait_idle) with it
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    idle_.notify_all();
  }
}

}  // namespace app_lib::support
