// A fixed set of named worker threads taking closures from one queue in order.
// With one worker the closures run strictly one after another (the command thread);
// with several they run beside each other (the asynchronous pool).
// A task that throws is logged and the worker goes on. When no worker thread could
// start, post() runs the task on the caller's thread.
// Thread contract: post() from any thread; the destructor drains and joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace app_lib::support {

class TaskQueue {
 public:
  TaskQueue(std::string name, unsigned workers);
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  void post(std::function<void()> task);
  // Blocks until every posted task has finished.
  void wait_idle();

 private:
  void work();
  static void run_guarded(const std::function<void()>& task);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> tasks_;
  unsigned busy_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace app_lib::support
