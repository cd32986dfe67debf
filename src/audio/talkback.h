// Talkback: the operator's microphone on an input device of its own, outside the eight
// slots. Its capture goes through the gain into a ring of its own while the active flag
// is on; nothing mixes it into the programme.
//
//   auto tb = std::make_shared<TalkbackControl>();
//   tb->active->store(true);   tb->gain->store(1.2f);
//
// Thread contract: the flag and the gain are atomics read by the capture callback once
// per block; the ring's reading end is swapped under its mutex by each open.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "audio/guarded.h"
#include "support/sample_ring.h"

namespace app_lib::audio {

struct TalkbackControl {
  static constexpr std::size_t kRingSamples = 48000;

  std::shared_ptr<std::atomic<bool>> active = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<float>> gain = std::make_shared<std::atomic<float>>(0.8f);
  Guarded<support::SampleConsumer> consumer;
};

}  // namespace app_lib::audio
