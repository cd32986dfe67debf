// The background worker: slow work (decoding, scans, waveforms) runs here instead of
// on a thread of its own per request. It has a few lanes, each one named thread
// working a bounded queue in order (a butler thread), so that work of one kind never
// waits behind work of another: the owner decides which work shares a lane.
//
//   BackgroundWorker worker({{"velko-load-a", 8}, {"velko-worker", 64}});
//   std::stop_source load;                          // the caller keeps it to cancel this task
//   auto posted = worker.post(0, [path](std::stop_token stop) { decode(path, stop); }, load);
//   if (!posted) report(posted.error());
//   load.request_stop();                            // superseded: it ends at its next check
//   worker.stop();                                  // at shutdown: cancels all, joins every lane
//
// Cancellation is cooperative: a task gets the token of its stop source and checks it
// between steps (a decoder between packets). A queued task whose stop was requested
// still runs (so it may clean up) but sees the request at once; when a lane is full,
// such tasks are dropped first to make room. stop() requests stop on the running and
// queued tasks, drops the queued ones and joins; later posts answer an error.
// A task that throws is logged and its lane goes on.
// Thread contract: post() and wait_idle() from any thread, a task of this worker
// included (a task may queue its own next step); stop() and the destructor from any
// thread except this worker's own lanes. Never from a real-time callback.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace app_lib::support {

class BackgroundWorker {
 public:
  using Task = std::function<void(std::stop_token)>;
  // A lane is the index of its spec in the constructor's list.
  using Lane = std::size_t;
  struct LaneSpec {
    std::string name;      // the thread's name ("velko-worker")
    std::size_t capacity;  // queued tasks at most, the running one not counted
  };

  // Starts one thread per lane; a lane whose thread could not start refuses its posts.
  explicit BackgroundWorker(std::vector<LaneSpec> lanes);
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  // Queues `task` behind the lane's earlier tasks; it runs with `cancel`'s token.
  // Errors (the lane's name first): "... is not running", "... is full".
  std::expected<void, std::string> post(Lane lane, Task task, std::stop_source cancel = {});
  // Blocks until no lane has a task queued or running.
  void wait_idle();
  // Cancels every running and queued task, drops the queued ones and joins the lanes.
  // Idempotent.
  void stop();

 private:
  struct Entry {
    Task task;
    std::stop_source cancel;
  };
  struct LaneState {
    std::string name;
    std::size_t capacity = 0;
    std::deque<Entry> queue;
    std::stop_source running{std::nostopstate};
    bool busy = false;
    bool started = false;
    std::condition_variable wake;
    std::thread thread;
  };

  void work(LaneState& lane);

  std::mutex mutex_;
  std::condition_variable idle_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<LaneState>> lanes_;
};

}  // namespace app_lib::support
