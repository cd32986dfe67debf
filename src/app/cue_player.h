// The segue preview on pre-fade listen: the outgoing track from a start position and
// the incoming one after a delay, decoded on the worker's "velko-cue" lane and handed
// to the PFL copies' preview (audio/cue_preview.h), which sounds on the PFL output only.
// Without a PFL stream it refuses, so a preview never falls back to the on-air decks.
//
//   CuePlayer cue(inputs.links().pfl, worker, [&] { return mixer.sample_rate(); });
//   auto started = cue.preview_segue("/m/out.flac", 214.0, "/m/in.flac", 2.0);   // blocks while decoding
//   cue.stop();
//
// Thread contract: any non-real-time thread. preview_segue waits for its decode on the
// cue lane (it belongs on the command worker pool, never on the command thread). The
// latest request wins: a newer preview or a stop requests stop on a decode in flight,
// and a decode that finishes after a newer request installs nothing. The mutex is held
// for the ticket and the swap only; replaced tracks are released outside it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

#include "audio/pfl.h"
#include "support/background_worker.h"

namespace app_lib::app {

class CuePlayer {
 public:
  // Refused while no PFL device has been selected.
  static constexpr const char* kNoPflDevice = "No PFL device selected";

  CuePlayer(std::shared_ptr<audio::PflControl> pfl, support::BackgroundWorker& worker,
            std::function<std::uint32_t()> engine_rate);

  // Decodes both files at the engine rate, then starts the preview on the PFL output,
  // replacing one that plays. Seconds below 0 count as 0. Errors: kNoPflDevice, a
  // file's decode text (as a deck load gives it), the lane's refusal, or the
  // cancellation text when a newer preview or a stop came first.
  std::expected<void, std::string> preview_segue(const std::string& outgoing, double outgoing_start_secs,
                                                 const std::string& incoming, double incoming_delay_secs);
  // Silences the preview and cancels one still decoding.
  void stop();
  bool playing() const { return pfl_->preview.playing(); }

 private:
  // Requests stop on the latest request and answers the new one's ticket and source.
  std::pair<std::uint64_t, std::stop_source> supersede();

  std::shared_ptr<audio::PflControl> pfl_;
  support::BackgroundWorker& worker_;
  std::function<std::uint32_t()> engine_rate_;
  std::mutex mutex_;  // guards latest_ and ticket_, and orders the installs
  std::stop_source latest_;
  std::uint64_t ticket_ = 0;
};

}  // namespace app_lib::app
