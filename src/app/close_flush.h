// The close-request flush: the queue, the processing chains, the broadcast configuration
// and the session written to the engine database synchronously, after the writes still
// in flight, so the values written here are the last word. The window is closing: a
// refused write is only logged (once for each kind), and the flush says whether
// everything reached the database.
//
//   CloseFlush flush(storage, queue, chains, broadcast, mixer);
//   flush.run();          // the window's close request, velko-cmd's end of input
//
// Thread contract: any non-real-time thread. Holds the database slot for the whole
// flush; inside it the settings writer is flushed (a leaf lock), then the queue list,
// each chain and the broadcast configuration are read one at a time. The subsystems
// belong to the engine and outlive this object.
#pragma once

namespace app_lib::app {

class BroadcastControl;
class DeckMixer;
class EngineStorage;
class PlayQueue;
class ProcessingChains;

class CloseFlush {
 public:
  CloseFlush(const EngineStorage& storage, const PlayQueue& queue, ProcessingChains& chains,
             const BroadcastControl& broadcast, const DeckMixer& mixer)
      : storage_(storage), queue_(queue), chains_(chains), broadcast_(broadcast), mixer_(mixer) {}

  // Nothing without a database.
  void run();

 private:
  const EngineStorage& storage_;
  const PlayQueue& queue_;
  ProcessingChains& chains_;
  const BroadcastControl& broadcast_;
  const DeckMixer& mixer_;
};

}  // namespace app_lib::app
