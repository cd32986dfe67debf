// A real-time source for pipeline tests: a thread that feeds blocks of a tone at the
// rate they would come on air, as the studio's render thread does.
//
//   Feeder feeder(pipeline, pipeline_mutex);   // feeding from here on
//   feeder.halt();  feeder.fed();              // frames fed so far
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <thread>

#include "broadcast/pipeline.h"
#include "test_support.h"

namespace broadcast_test {

// Feeds real-time blocks of a tone into the pipeline until stopped; counts frames fed.
// A feeder held up by a loaded machine goes on from the present instead of catching
// up in a burst, which would fill an output's queue however healthy the output is.
class Feeder {
 public:
  Feeder(app_lib::broadcast::BroadcastPipeline& p, std::mutex& m) : p_(p), m_(m) {
    thread_ = std::thread([this] {
      auto next = std::chrono::steady_clock::now();
      while (!stop_) {
        app_lib::broadcast::AudioFrame f{tone(1024, 440, 48000, fed_), 48000, 2};
        {
          std::lock_guard l(m_);
          p_.process_frame(f);
        }
        fed_ += 1024;
        next += std::chrono::microseconds(1024 * 1000000 / 48000);
        next = std::max(next, std::chrono::steady_clock::now() - std::chrono::milliseconds(100));
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~Feeder() { halt(); }
  void halt() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t fed() const { return fed_; }

 private:
  app_lib::broadcast::BroadcastPipeline& p_;
  std::mutex& m_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> fed_{0};
  std::thread thread_;
};

}  // namespace broadcast_test
