// The engine's background worker: its lanes and what goes on each. One
// support::BackgroundWorker owned by the engine; the subsystems post to it.
//
//   support::BackgroundWorker worker(engine_worker_lanes());
//   worker.post(deck_load_lane(support::Deck::B), load_task, superseding_source);
//   worker.post(kSlowLane, scan_task);
//
// Why three lanes and not one queue:
//   - A deck load is what the operator waits for on air. Behind a library scan (minutes
//     for a large folder) or a back-fill it would be starved, and behind the other deck's
//     decode (a 4-hour track takes seconds) loading B would wait for A. So each deck has
//     its own lane ("velko-load-a", "velko-load-b"). Within a deck only the newest request
//     matters: a newer load or an unload requests stop on the one before it, which ends at
//     its next packet, and queued ones return at once, so ten rapid loads of one deck cost
//     about one decode, one after another, never ten at once.
//   - Everything slow and unhurried shares "velko-worker": scans run there one after
//     another in request order (they never hold the library slot, so library commands
//     still interleave with them), and the waveform back-fill runs in steps of one track,
//     each step queueing the next, so a scan asked for meanwhile waits one track at most.
// Threads that are not worker lanes: the settings writer (support::LatestWriter, ordered
// writes of its own), the reporter (a 33 ms tick), the broadcast encoder and output
// threads (one per running stream). All of them, like the lanes, are stopped and joined
// when the engine goes.
// Thread contract: as support::BackgroundWorker.
#pragma once

#include <vector>

#include "support/background_worker.h"
#include "support/deck.h"

namespace app_lib::app {

inline constexpr support::BackgroundWorker::Lane kDeckALane = 0;
inline constexpr support::BackgroundWorker::Lane kDeckBLane = 1;
inline constexpr support::BackgroundWorker::Lane kSlowLane = 2;
// Decoding a playlist's next entry ahead of the end of the playing track: never behind a
// scan, and never in the way of a load the operator asked for.
inline constexpr support::BackgroundWorker::Lane kPreDecodeLane = 3;
// The now-playing webhook: one post at a time, a slow server never holds up anything else.
inline constexpr support::BackgroundWorker::Lane kWebhookLane = 4;
// The segue preview on pre-fade listen: the operator waits for it, but it must never hold
// up a deck load, and a newer preview cancels the one decoding.
inline constexpr support::BackgroundWorker::Lane kCueLane = 5;
// The stored cart pads' sounds after the start-up wiring, at the lowest priority: the
// window's page starts meanwhile, and a pad wanted sooner decodes on the asking thread.
inline constexpr support::BackgroundWorker::Lane kPadsLane = 6;

inline support::BackgroundWorker::Lane deck_load_lane(support::Deck deck) {
  return deck == support::Deck::B ? kDeckBLane : kDeckALane;
}

// In lane order. A deck lane holds one live request at most (the ones before it are
// cancelled and make room), so its bound only caps a burst; scans queue up to 64.
inline std::vector<support::BackgroundWorker::LaneSpec> engine_worker_lanes() {
  return {{"velko-load-a", 16}, {"velko-load-b", 16}, {"velko-worker", 64}, {"velko-predecode", 8},
          {"velko-webhook", 4}, {"velko-cue", 4},     {"velko-pads", 2}};
}

}  // namespace app_lib::app
