// The MIDI mapping store: mappings, the names of opened ports and a learn request.
// No MIDI device is enumerated or opened; opening a port only records its name.
//
//   MidiEngine midi;
//   midi.load_mappings(db);                        // restores "midi_state"
//   midi.set_app_handle(app);
//   auto m = midi.add_mapping(source, target);     // saved before it answers
//   midi.start_learn();                            // waits up to 30 s on its own thread
//
// A save writes the state on the calling thread while it holds the database slot, so saves
// reach the database in call order and the stored value is always the latest state;
// add_mapping and remove_mapping answer a failed save as their error and undo their change.
// Thread contract: every method may be called from any thread. Each list has its own mutex;
// only persist_mappings nests them (database, then mappings, then open ports).
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/mapping.h"
#include "midi/settings_store.h"
#include "support/app_handle.h"

namespace app_lib::midi {

inline constexpr std::string_view kMidiStateKey = "midi_state";
inline constexpr std::chrono::seconds kLearnTimeout{30};

class LearnChannel;

class MidiEngine {
 public:
  // `learn_timeout` is how long a learn request waits for a message.
  explicit MidiEngine(std::chrono::milliseconds learn_timeout = kLearnTimeout);
  ~MidiEngine();
  MidiEngine(const MidiEngine&) = delete;
  MidiEngine& operator=(const MidiEngine&) = delete;

  void set_db(std::shared_ptr<SettingsStore> db);
  void set_app_handle(std::shared_ptr<support::AppHandle> app);

  // Keeps the handle and restores the stored mappings and port names; a missing or
  // unreadable value leaves the lists as they are. Writes nothing.
  void load_mappings(const std::shared_ptr<SettingsStore>& db);

  // Writes the present state; without a database "Database is not ready or failed to open".
  std::expected<void, std::string> persist_mappings();

  std::expected<MidiMapping, std::string> add_mapping(MidiSource source, MidiTarget target);
  // Removes every mapping with this id (none: the state is still rewritten).
  std::expected<void, std::string> remove_mapping(const std::string& id);

  std::expected<void, std::string> open_port(const std::string& name);
  void close_port(const std::string& name);

  std::vector<std::string> open_ports() const;
  std::vector<MidiMapping> mappings() const;

  // A new request ends the previous one at once; stop_learn ends the current one.
  void start_learn();
  void stop_learn();

  // Hands a received message to the waiting learn request; false when none waits.
  // (The seam for a MIDI input; this system has none.)
  bool deliver_learn_event(const MidiEvent& event);

  // Learn threads still waiting (for tests and diagnostics).
  int learn_threads_running() const;

 private:
  const std::chrono::milliseconds learn_timeout_;

  mutable std::mutex db_mutex_;
  std::shared_ptr<SettingsStore> db_;

  mutable std::mutex mappings_mutex_;
  std::vector<MidiMapping> mappings_;

  mutable std::mutex ports_mutex_;
  std::vector<std::string> ports_;

  std::mutex app_mutex_;
  std::shared_ptr<support::AppHandle> app_;

  std::mutex learn_mutex_;
  std::shared_ptr<LearnChannel> learn_sender_;
  std::vector<std::thread> learners_;
  std::shared_ptr<std::atomic<int>> learners_running_;
};

}  // namespace app_lib::midi
