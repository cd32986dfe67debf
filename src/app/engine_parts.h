// The composition root's parts: every subsystem the engine makes, in the order they are
// made (and released in reverse), the threads they share, and the seams handed to the
// command families. Only the engine's own .cpp files (engine.cpp, engine_wiring.cpp)
// include this header, so a change to one subsystem's header recompiles the engine and
// the families that use that subsystem, not every command family.
//
// Subsystems (each header states its own lock discipline and thread contract):
//   Events            the application handle events leave through        (events.h)
//   EngineStorage     data folder, engine database slot, settings writer  (engine_storage.h)
//   ProcessingChains  effect registry, master and input-slot chains        (chains.h)
//   DeckMixer         decks, mixer, output device and stream, meters, and
//                     the session each mixer change stores                 (deck_mixer.h)
//   PlayQueue         the play queue                                       (play_queue.h)
//   BroadcastControl  configuration, profiles, run control, sleep guard    (broadcast_control.h)
//   LibraryService    the media library slot and the scan driver           (library_service.h)
//   Automation        calendar, script store and MIDI                     (automation.h)
//   Soundboard        cart wall: pads, banks, their rows, manifests        (soundboard.h)
//   LiveInputs        input slots and their stored rows, pre-fade listen,
//                     talkback                                             (live_inputs.h)
//   CuePlayer         the segue preview on the PFL output                  (cue_player.h)
//   SmartPlaylists    smart playlist store, evaluation, repeat windows     (smart_playlists.h)
//   Recorder          program recording, compliance logger, playout log    (recorder.h)
//   Playlists         playlist engine slot and its edits, standby source   (playlists.h),
//                     with the reporter's end-of-track step (playlist_autoplay.h)
// the small objects that join two or more of them for the commands:
//   DeckFeed          queue head and playlist moves onto a deck            (deck_feed.h)
//   StationRecords    station programs and the automation log             (station_records.h)
//   AutomationScripts stored scripts, runs, previews, the smart runner     (automation_scripts.h)
//   StudioSettings    the application settings and what follows a save    (studio_settings.h)
//   Recordings        program recording and the recorder's status         (recordings.h)
//   CloseFlush        the close-request flush                              (close_flush.h)
// and the threads they share: the background worker whose lanes run deck loads, scans
// and the waveform back-fill (engine_worker.h), and the reporter (reporter.h).
//
// Thread contract: every part may be used from any non-real-time thread as its header
// says. The render callback never sees the parts: it holds copies of the shared parts
// (RenderLinks) and only try-locks them. Lock order across subsystems: broadcast run
// control, then the database slot, then the graph, the queue list, the compliance
// configuration and the sleep guard, then the application handle; a deck's metadata
// after the graph and the handle; every database connection's own mutex innermost.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "app/automation.h"
#include "app/automation_scripts.h"
#include "app/broadcast_control.h"
#include "app/chains.h"
#include "app/close_flush.h"
#include "app/cue_player.h"
#include "app/deck_feed.h"
#include "app/deck_mixer.h"
#include "app/engine.h"
#include "app/engine_storage.h"
#include "app/engine_worker.h"
#include "app/events.h"
#include "app/library_service.h"
#include "app/live_inputs.h"
#include "app/now_playing.h"
#include "app/play_queue.h"
#include "app/playlist_autoplay.h"
#include "app/playlists.h"
#include "app/program_taps.h"
#include "app/recorder.h"
#include "app/recordings.h"
#include "app/reporter.h"
#include "app/schedule_executor.h"
#include "app/smart_playlists.h"
#include "app/soundboard.h"
#include "app/station_records.h"
#include "app/studio_settings.h"

namespace app_lib::app {

struct AudioEngine::Parts {
  explicit Parts(std::shared_ptr<audio::AudioHost> host);
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;

  // What the command families are handed (seams.h).
  Seams seams();
  // Starts the reporter once (again after a stop); it runs until the engine goes.
  std::expected<void, std::string> spawn_reporter();
  // The reporter's steps after deck states and meters (engine_wiring.cpp).
  void on_reporter_tick(std::uint64_t tick);

  // Members are made in this order and released in reverse. The engine's destructor
  // first stops and joins the reporter and the worker (their running tasks see their
  // stop request), then stops the output stream, so no thread or callback runs while
  // the rest goes.
  ProgramTaps taps;
  Events events;
  EngineStorage storage{events.slot()};
  // Before the mixer: every renderer and stream opening reaches the chains.
  ProcessingChains chains{storage, [this] { return mixer.sample_rate(); }};
  support::BackgroundWorker worker{engine_worker_lanes()};
  Reporter reporter;
  // Before the mixer: every renderer reads the input slots and feeds pre-fade listen.
  LiveInputs inputs;
  DeckMixer mixer;
  // Plays on the PFL copies that the input links carry; decodes on the worker's cue lane.
  CuePlayer cue{inputs.links().pfl, worker, [this] { return mixer.sample_rate(); }};
  PlayQueue queue;
  BroadcastControl broadcast;
  LibraryService library;
  Automation automation;
  // Its voices belong to the mixer, which hands them to every renderer.
  Soundboard soundboard{mixer.pad_voices(), [this] { return mixer.sample_rate(); }};
  SmartPlaylists smart_playlists{storage, library};
  Playlists playlists{storage};
  PlaylistAutoplay autoplay{playlists, mixer, queue, worker, events.slot()};
  // The small objects hold references only; the recorder they name is made below.
  DeckFeed deck_feed{playlists, autoplay, queue, mixer};
  ScheduleExecutor executor{automation, playlists, queue, deck_feed, mixer, storage, events};
  NowPlaying now_playing{mixer, broadcast, storage, worker};
  StationRecords station{storage};
  AutomationScripts scripts{automation, library, queue, deck_feed, playlists, station};
  StudioSettings settings{storage, events, broadcast, recorder};
  Recordings recordings{settings, broadcast, recorder};
  CloseFlush flush{storage, queue, chains, broadcast, mixer};
  // Fed by the render callback through the taps; goes first, finishing its files.
  Recorder recorder{taps, [this] { return mixer.sample_rate(); }};
};

}  // namespace app_lib::app
