// One processing chain as the engine edits it and the render callback runs it. Edits
// change a command copy that is never processed; each edit that changed it publishes
// a prepared copy (effects cloned, initialised, parameters set) in one pointer
// exchange (rt_swap.h). The callback takes the newest copy at the start of a block,
// hands each effect the running state of the one it replaces, and processes the whole
// block with it; the copy it let go is freed by the next edit, on the editing thread.
// So a block is always processed by one whole chain, never by half an edit or by none.
//
//   ChainStore store;
//   store.edit([&](DSPChain& c) { return c.set_param(0, "ceiling", -12.0f); });   // command thread
//   auto config = store.inspect([](const DSPChain& c) { return c.to_config(); });
//   store.process(block);                                                         // render callback
//
// Thread contract: edit() and inspect() from any non-real-time thread, one at a time
// under the store's mutex (the callback never takes it); they may allocate. process()
// is the render callback's: wait-free, no allocation, no system call. One renderer
// runs a chain at a time (the engine lets one render); should another come while it
// is taken, that caller's block is silenced, never passed on unprocessed.
#pragma once

#include <algorithm>
#include <mutex>
#include <span>
#include <type_traits>
#include <utility>

#include "audio/dsp/chain.h"
#include "audio/rt_swap.h"

namespace app_lib::audio::dsp {

class ChainStore {
 public:
  ChainStore() : live_(command_.prepared_copy()) {}

  // Runs `edit` on the command copy; when it changed the chain, the callback gets a
  // prepared copy of the result. Answers what `edit` answers.
  template <class Edit>
  auto edit(Edit&& edit) {
    std::lock_guard lock(mutex_);
    const std::uint64_t before = command_.revision();
    if constexpr (std::is_void_v<std::invoke_result_t<Edit, DSPChain&>>) {
      std::forward<Edit>(edit)(command_);
      publish_if_changed(before);
    } else {
      auto answer = std::forward<Edit>(edit)(command_);
      publish_if_changed(before);
      return answer;
    }
  }

  // Reads the chain as the latest edit left it.
  template <class Read>
  auto inspect(Read&& read) const {
    std::lock_guard lock(mutex_);
    return std::forward<Read>(read)(std::as_const(command_));
  }

  // Real-time: the block through the newest published chain; silence when another
  // caller holds the chain.
  void process(std::span<float> block) noexcept {
    auto live = live_.read([](DSPChain& next, DSPChain* previous) noexcept {
      if (previous) next.take_running_state(*previous);
    });
    if (live)
      live->process(block);
    else if (live.refused())
      std::fill(block.begin(), block.end(), 0.0f);
  }

 private:
  void publish_if_changed(std::uint64_t before) {
    if (command_.revision() != before) live_.publish(command_.prepared_copy());
  }

  mutable std::mutex mutex_;
  DSPChain command_;  // behind mutex_; never processed
  RtSwap<DSPChain> live_;
};

}  // namespace app_lib::audio::dsp
