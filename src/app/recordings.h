// The program recording and the recorder's status as the commands see them: a recording
// takes its folder, format and bit rate from the application settings, and the status
// measures the free disk of the folder the compliance logger writes to.
//
//   Recordings recordings(settings, broadcast, recorder);
//   auto path = recordings.start_program("p1", "Morning show", host, subtitle, artwork);
//   auto done = recordings.stop_program();          // waits up to 5 s for the recorder
//
// Thread contract: any non-real-time thread; the recorder's commands cross its queue
// (recorder.h). The settings are read before the recorder is asked, never under its
// queue. The subsystems belong to the engine and outlive this object.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "broadcast/recorder/master_recorder.h"

namespace app_lib::app {

class BroadcastControl;
class Recorder;
class StudioSettings;

class Recordings {
 public:
  Recordings(const StudioSettings& settings, const BroadcastControl& broadcast, Recorder& recorder)
      : settings_(settings), broadcast_(broadcast), recorder_(recorder) {}

  // Folder, format and bit rate from the settings (programRecordingEnabled is not
  // consulted); answers the file's path once it is open, or why it could not open.
  std::expected<std::filesystem::path, std::string> start_program(std::string program_id, std::string title,
                                                                  std::optional<std::string> host_name,
                                                                  std::optional<std::string> subtitle,
                                                                  std::optional<std::string> artwork_url);
  // Waits up to 5 s for the recorder: the finished file, or nothing.
  std::optional<std::filesystem::path> stop_program();
  // diskFreeBytes measures the folder the compliance logger writes to.
  broadcast::recorder::MasterRecorderStatus status() const;

 private:
  const StudioSettings& settings_;
  const BroadcastControl& broadcast_;
  Recorder& recorder_;
};

}  // namespace app_lib::app
