// The reporter's due-block step: about once a second every calendar block that has
// fallen due is marked executed, its queue condition checked, and then acted on by
// type: a playlist block puts the playlist's entries at the head of the play queue, a
// file block queues the file (or, with interrupt, plays it on deck A at once), a live
// block only announces itself. Each handled block leaves one automation-log row. What
// reaches the queue's head goes through the deck feed, so an urgent entry airs before an
// entry already cued on a deck (deck_feed.h); a file is queued with its own tags and
// length, read (not decoded) here.
//
//   ScheduleExecutor executor(automation, playlists, queue, feed, storage, events);
//   executor.run_due();          // reporter thread, every 30th tick
//
// Thread contract: run_due() from the reporter thread. It holds the calendar slot while
// it handles the due blocks and takes inside it, one at a time, the queue list, the
// playlist slot, the deck feed's cues and the database slot. Decoding runs on deck A's
// load lane.
#pragma once

#include "app/automation.h"
#include "app/deck_feed.h"
#include "app/deck_mixer.h"
#include "app/engine_storage.h"
#include "app/events.h"
#include "app/play_queue.h"
#include "app/playlists.h"

namespace app_lib::app {

class ScheduleExecutor {
 public:
  ScheduleExecutor(Automation& automation, const Playlists& playlists, PlayQueue& queue, DeckFeed& feed,
                   DeckMixer& mixer, const EngineStorage& storage, const Events& events)
      : automation_(automation),
        playlists_(playlists),
        queue_(queue),
        feed_(feed),
        mixer_(mixer),
        storage_(storage),
        events_(events) {}

  void run_due();

 private:
  void handle(schedule::ScheduleEngine& calendar, const schedule::ScheduleBlock& block);
  // What the block did, as its automation-log result; `success` false when nothing was
  // queued or played although the block asked for it.
  struct Outcome {
    bool success = true;
    std::string result;
  };
  Outcome act(const schedule::ScheduleBlock& block);
  void log_row(const schedule::ScheduleBlock& block, std::string action, const Outcome& outcome);

  Automation& automation_;
  const Playlists& playlists_;
  PlayQueue& queue_;
  DeckFeed& feed_;
  DeckMixer& mixer_;
  const EngineStorage& storage_;
  const Events& events_;
};

}  // namespace app_lib::app
