// Sends one output's now-playing texts without holding up its stream: the output's
// announcer runs on a lane of its own ("velko-titles"), started with the first text.
// A newer text supersedes one still waiting or under way. A failure the announcer
// reports (a refusal, a reset; for some servers no answer in time) is logged once per run
// of failures, and the run's end once the server takes a text again; titles never touch
// the output's health, which tells of its stream alone.
//
//   TitleSender titles(label, secrets, output.title_announcer());
//   titles.send({"Title", "Artist"});   // returns at once
//
// Thread contract: send() and the destructor from the output's worker thread; the
// announcer runs on the lane. The destructor cancels what is under way and joins the
// lane (an announcer ends a wait at once when asked to stop).
#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "broadcast/message_queue.h"
#include "broadcast/output.h"
#include "support/background_worker.h"

namespace app_lib::broadcast {

class TitleSender {
 public:
  TitleSender(std::string label, std::vector<std::string> secrets, TitleAnnouncer announce);
  ~TitleSender();
  TitleSender(const TitleSender&) = delete;
  TitleSender& operator=(const TitleSender&) = delete;

  // False when the output has no announcer (its update_metadata returns at once).
  bool active() const { return static_cast<bool>(shared_->announce); }
  void send(MetadataUpdate title);

 private:
  struct Shared {
    std::string label;
    std::vector<std::string> secrets;
    TitleAnnouncer announce;
    bool failing = false;  // the last text was not taken (lane thread only)
  };
  static void announce_on_lane(Shared& shared, const MetadataUpdate& title, std::stop_token stop);

  std::shared_ptr<Shared> shared_;
  std::stop_source latest_{std::nostopstate};
  std::unique_ptr<support::BackgroundWorker> lane_;
};

}  // namespace app_lib::broadcast
