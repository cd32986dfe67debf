// Stored pads listed before their sounds were decoded: the background step that decodes
// them, and the commands that cannot wait for it.
#include <algorithm>

#include "app/soundboard.h"
#include "app/soundboard_decode.h"
#include "support/log.h"

namespace app_lib::app {
namespace {
constexpr support::ModulePath kLog{__FILE__};
}

void Soundboard::settle(std::size_t slot) {
  Waiting waiting;
  {
    std::lock_guard lock(lists_mutex_);
    auto it = lists_.waiting.find(slot);
    if (it == lists_.waiting.end()) return;
    waiting = it->second;
  }
  // Decoded without a lock: a trigger never waits for the background's decode of the
  // same pad, it decodes its own, and the first one done is installed.
  auto decoded = decode_pad(waiting.file_path, decode_rate_());
  audio::PadSound old;  // released after the lock
  {
    std::lock_guard lock(lists_mutex_);
    auto it = lists_.waiting.find(slot);
    if (it == lists_.waiting.end() || it->second.ticket != waiting.ticket) return;
    lists_.waiting.erase(it);
    if (decoded) {
      old = voices_->players[slot].install(std::move(decoded->sound), waiting.looping, waiting.gain);
      return;
    }
    // The headers promised a sound the decode could not give: the pad is listed as not loaded.
    for (auto& p : lists_.pads)
      if (p.id == waiting.pad_id) p.is_loaded = false;
  }
  if (decoded.error().too_long)
    support::log_warn(kLog, "[soundboard] skipping cart '{}': duration {:.1f}s exceeds max allowed {}s",
                      waiting.file_path, decoded.error().seconds, kMaxPadSeconds);
  else
    support::log_error(kLog, "[soundboard] Failed to load '{}': {}", waiting.file_path, decoded.error().error);
}

void Soundboard::decode_waiting(std::stop_token stop) {
  while (!stop.stop_requested()) {
    std::size_t slot = 0;
    {
      std::lock_guard lock(lists_mutex_);
      if (lists_.waiting.empty()) return;
      slot = lists_.waiting.begin()->first;
    }
    settle(slot);
  }
}

}  // namespace app_lib::app
