// Now playing: when the track on air changes, its title and artist go to the running
// broadcast's outputs, the page hears "broadcast-now-playing", and the record is posted
// to the now-playing webhook when one is configured (the broadcast configuration's
// webhook_url when present, even empty; else the nowPlayingWebhookUrl setting).
//
//   NowPlaying now_playing(mixer, broadcast, storage, worker);
//   now_playing.check_on_air();              // reporter thread, every tick
//   now_playing.announce(record);            // the manual command
//
// Thread contract: check_on_air() from the reporter thread only (it keeps the last
// announced path); announce() from any non-real-time thread. The configuration and the
// database slot are taken one after the other, never together; the post runs on the
// worker's webhook lane.
#pragma once

#include <optional>
#include <string>

#include "app/broadcast_control.h"
#include "app/deck_mixer.h"
#include "app/engine_storage.h"
#include "app/webhook.h"

namespace app_lib::app {

class NowPlaying {
 public:
  NowPlaying(const DeckMixer& mixer, BroadcastControl& broadcast, const EngineStorage& storage,
             support::BackgroundWorker& worker)
      : mixer_(mixer), broadcast_(broadcast), storage_(storage), webhook_(worker) {}

  void check_on_air();
  void announce(broadcast::BroadcastNowPlaying record);
  // The address posts go to, or nothing.
  std::optional<std::string> webhook_url() const;

 private:
  const DeckMixer& mixer_;
  BroadcastControl& broadcast_;
  const EngineStorage& storage_;
  NowPlayingWebhook webhook_;
  std::string last_announced_path_;  // reporter thread only
};

}  // namespace app_lib::app
