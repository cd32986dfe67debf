// The application settings as the commands read and store them, and what follows a
// change: the recorder's compliance part and, while on air, the sleep guard. The record
// lives only in the engine database under "app_settings"; nothing is cached here.
//
//   StudioSettings settings(storage, events, broadcast, recorder);
//   settings::AppSettings s = settings.current();     // the default folders filled in
//   s.compliance_logger_enabled = true;
//   if (auto saved = settings.save(s); !saved) ...    // the recorder follows it either way
//
// Thread contract: any non-real-time thread. current() reads under the database slot and
// makes the default folders after releasing it. save() holds the slot while it stores,
// hands the compliance part to the recorder (which never waits and never takes the slot)
// and stamps the sleep request; the request is carried out after the slot is released
// (logind may take seconds to answer), so saves decide in the order they stored. The
// subsystems belong to the engine and outlive this object.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "app/settings.h"

namespace app_lib::app {

class BroadcastControl;
class EngineStorage;
class Events;
class Recorder;

class StudioSettings {
 public:
  StudioSettings(const EngineStorage& storage, const Events& events, BroadcastControl& broadcast, Recorder& recorder)
      : storage_(storage), events_(events), broadcast_(broadcast), recorder_(recorder) {}

  // The stored record (the whole default when absent or unreadable), with
  // programRecordingDir and complianceLoggerDir filled in from the default folders.
  settings::AppSettings current() const;
  // Stores the record, hands its compliance part to the recorder and, while on air,
  // makes the sleep guard follow it. The error says the record could not be stored
  // ("Database is not ready or failed to open", "Failed to save settings: …"); the
  // recorder and the guard follow it either way.
  // A changed webhook address that is not http(s) is refused first, changing nothing.
  std::expected<void, std::string> save(const settings::AppSettings& s);
  // Hands the compliance-logger settings to the recorder, replacing its configuration
  // whole; never waits and never takes the database slot (callers may hold it).
  void sync_recorder(const settings::AppSettings& s);

  // The default folders of the program recorder and the compliance logger
  // (recording_folders.h), made when missing.
  std::filesystem::path default_recording_dir() const;
  std::filesystem::path default_compliance_dir() const;

 private:
  const EngineStorage& storage_;
  const Events& events_;
  BroadcastControl& broadcast_;
  Recorder& recorder_;
};

}  // namespace app_lib::app
