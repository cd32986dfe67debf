// What the composition root hands the command families: for each area the narrow
// interface that owns its operations, a subsystem or a small object of src/app. A
// family's handlers include the headers of the seams they call and nothing else of the
// engine; this header only names the types, so the command layer and its dispatcher
// build without any subsystem header.
//
//   lib::CommandContext ctx(engine, app);          // copies engine->seams()
//   ctx.mixer->set_crossfader(0.3f, 1);            // lib/commands/deck_commands.cpp
//   ctx.deck_feed->load_next_from_queue(deck);     // lib/commands/queue_commands.cpp
//
// Thread contract: the pointers are set once, when the engine is made, and stay valid
// while the engine lives; each seam's header states its own thread contract.
#pragma once

namespace app_lib::midi {
class MidiEngine;
}

namespace app_lib::app {

class Automation;
class AutomationScripts;
class BroadcastControl;
class CuePlayer;
class DeckFeed;
class DeckMixer;
class LibraryService;
class LiveInputs;
class NowPlaying;
class PlayQueue;
class PlayoutLog;
class Playlists;
class ProcessingChains;
class Recordings;
class SmartPlaylists;
class Soundboard;
class StationRecords;
class StudioSettings;

struct Seams {
  DeckMixer* mixer = nullptr;                 // devices, mixer, decks, meters (deck_mixer.h)
  DeckFeed* deck_feed = nullptr;              // queue head and playlist moves onto a deck (deck_feed.h)
  PlayQueue* queue = nullptr;                 // the play queue (play_queue.h)
  Playlists* playlists = nullptr;             // playlists, gapless settings, standby source (playlists.h)
  SmartPlaylists* smart_playlists = nullptr;  // definitions and evaluations (smart_playlists.h)
  LibraryService* library = nullptr;          // the media library and its scans (library_service.h)
  BroadcastControl* broadcast = nullptr;      // configuration, profiles, run control (broadcast_control.h)
  NowPlaying* now_playing = nullptr;          // the now-playing announcement (now_playing.h)
  Recordings* recordings = nullptr;           // program recording, the recorder's status (recordings.h)
  PlayoutLog* playout_log = nullptr;          // the as-run log (playout_log.h)
  LiveInputs* inputs = nullptr;               // input slots, their stored rows, PFL, talkback (live_inputs.h)
  CuePlayer* cue = nullptr;                   // the segue preview on PFL (cue_player.h)
  ProcessingChains* chains = nullptr;         // master and input-slot chains (chains.h)
  Soundboard* soundboard = nullptr;           // the cart wall (soundboard.h)
  Automation* automation = nullptr;           // the calendar and its start-up steps (automation.h)
  AutomationScripts* scripts = nullptr;       // stored scripts, runs and previews (automation_scripts.h)
  StationRecords* station = nullptr;          // station programs, the automation log (station_records.h)
  StudioSettings* settings = nullptr;         // the application settings (studio_settings.h)
  midi::MidiEngine* midi = nullptr;           // MIDI ports, mappings, learning (midi/engine.h)
};

}  // namespace app_lib::app
