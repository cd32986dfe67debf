// The holes of the studio's three kinds of output stream, from the sound server's
// underflow notices (underflow_holes.h): the programme, pre-fade listen and the
// broadcast's second device. Each stream of a kind adds its holes to its kind's counter
// (StreamConfig::underflows) and to no other, so the counts run on
// across reopened streams; the second device opens its streams through a host of its
// own, which is why the counters belong to the process and not to one engine.
//
//   config.underflows = audio::OutputUnderflows::process().programme;
//   auto n = audio::OutputUnderflows::process().programme->load();
//
// Thread contract: the counters are atomics; the sound server's thread adds to them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace app_lib::audio {

struct OutputUnderflows {
  using Count = std::shared_ptr<std::atomic<std::uint64_t>>;
  Count programme = std::make_shared<std::atomic<std::uint64_t>>(0);
  Count pfl = std::make_shared<std::atomic<std::uint64_t>>(0);
  Count second_device = std::make_shared<std::atomic<std::uint64_t>>(0);

  static const OutputUnderflows& process() {
    static const OutputUnderflows counts;
    return counts;
  }
};

}  // namespace app_lib::audio
